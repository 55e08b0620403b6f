// Refusal of an analysis that the standardless microanalysis has no value for, before it starts.
#pragma once

#include <optional>

#include "core/records.h"
#include "microquant/eds_wds.h"

namespace xq::microquant {

/// Throws AnalysisError, naming the entry, for a table the computation cannot analyse: no entries
/// or more than the table holds, an entry without an atomic number, a line other than K or L,
/// a beam energy not above an entry's critical energy, or intensities that are all 0; and, when the
/// spectrometer is given, a line the spectrometer's efficiency curve gives no positive value for
/// (an EDS line below about 0.376 keV), whose weight fraction would come out 0 or negative.
void checkInput(const ElementTable& table, const AnalysisConditions& conditions,
                          std::optional<Spectrometer> spectrometer = std::nullopt);

}  // namespace xq::microquant
