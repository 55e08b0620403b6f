// Which of its forms a method's command line asks for: measurement files (the method's own
// correction), spectra in their place (--lines or --elements; on a map, --spectra), or the XPP
// correction of zafquant's k-ratios (--model xpp), of measurement files or of spectra.
#pragma once

#include <string>
#include <vector>

namespace xq {

enum class MethodForm { measurementFiles, spectra, xpp, xppOnSpectra };

/// The form the options of `arguments` (those after the method's word) ask for; `onMap` for
/// `xquant map METHOD`.
MethodForm methodFormOf(const std::vector<std::string>& arguments, bool onMap);

}  // namespace xq
