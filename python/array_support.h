// What the module's parts share about the arrays and thread counts Python hands them.
#pragma once

#include <pybind11/numpy.h>

#include <optional>

#include "spectrum/spectrum_cube.h"

namespace module_support {

/// The count type of a NumPy array of spectra, as the spectrum library reads it in place
/// (float32, float64, uint16, uint32 in the machine's byte order); others are refused.
xq::spectrum::CountType countTypeOf(const pybind11::array& array);

/// The threads asked for: all cores when none, else a whole number from 1 to 1024.
unsigned threadsOf(const std::optional<long long>& threads);

}  // namespace module_support
