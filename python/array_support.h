// What the module's parts share about the arrays and thread counts Python hands them.
#pragma once

#include <pybind11/numpy.h>

#include <optional>
#include <string>
#include <vector>

#include "spectrum/emsa_file.h"

#include "spectrum/spectrum_cube.h"
#include "xquant/xquant.h"

namespace module_support {

/// The method of its program's name; another name is refused.
xq::Method methodOf(const std::string& name);

/// The spectrometer microquant is given ("eds" or "wds"); none for the other methods.
xq::Spectrometer spectrometerOf(xq::Method method, const std::optional<std::string>& name);

/// The count type of a NumPy array of spectra, as the spectrum library reads it in place
/// (float32, float64, uint16, uint32 in the machine's byte order); others are refused.
xq::spectrum::CountType countTypeOf(const pybind11::array& array);

/// The threads asked for: all cores when none, else a whole number from 1 to 1024.
unsigned threadsOf(const std::optional<long long>& threads);

/// The fields of an EMSA spectrum as Python's Spectrum holds them: snake-case names, None where the
/// file gives no value, the counts a float64 array.
pybind11::dict emsaFieldsOf(const xq::spectrum::EmsaSpectrum& spectrum);

/// The EMSA spectrum of such fields with `counts`: every field may be missing or None but
/// offset_ev and gain_ev; an unknown name, a value not finite, and a value the reader would refuse
/// in a file (BEAMKV, FWHMMNKA not above 0; times, thicknesses, SOLIDANGLE negative; a channel
/// width not above 0) are refused naming the field.
xq::spectrum::EmsaSpectrum emsaSpectrumOf(const pybind11::dict& fields, std::vector<double> counts);

}  // namespace module_support
