// The extension module behind the xquant Python package: the map's per-pixel quantification over
// arrays in memory, the atomic and oxide per cents of weight fractions, EMSA files and the spectrum
// fit. Its other parts: quantify_file (file_functions.cpp), the XPP functions (xpp_functions.cpp),
// spectra against standards or without (spectrum_map_functions.cpp) and thin films
// (thin_film_functions.cpp).
#include <pybind11/numpy.h>
#include <pybind11/pybind11.h>
#include <pybind11/stl.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <charconv>
#include <cmath>
#include <cstddef>
#include <limits>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "core/checked_math.h"
#include "core/elements.h"
#include "core/element_table.h"
#include "core/file_access.h"
#include "core/derived_shares.h"
#include "core/text.h"
#include "spectrum/emsa_file.h"
#include "spectrum/line_data.h"
#include "spectrum/spectrum_cube.h"
#include "spectrum/spectrum_fit.h"
#include "array_support.h"
#include "core/element_identity.h"
#include "cli/spectrum_source.h"
#include "xquant/map_files.h"
#include "xquant/map_run.h"
#include "xquant/pixel_quantifier.h"
#include "xquant/xquant.h"

namespace py = pybind11;

namespace {

using module_support::countTypeOf;
using module_support::methodOf;
using module_support::spectrometerOf;
using module_support::threadsOf;

using xq::AnalysisError;

// Marks a pixel without a result in the arrays of sharesOf.
constexpr float noValue = std::numeric_limits<float>::quiet_NaN();
// The limit that threadsOf enforces. Its message spells the number out, so a change here has to be
// made there too.
constexpr unsigned mostThreads = 1024;

/// A SYMBOL:LINE item of a line list, refused when it is not of that form.
xq::NamedLine namedLineOf(const std::string& item) {
    // The xq:: is needed: the unqualified name would find this function itself and recurse.
    const std::optional<xq::NamedLine> named = xq::namedLineOf(item);
    if (!named) throw AnalysisError("a line is SYMBOL:LINE, such as \"FE:K\" or \"AU:L\", not \"" + xq::shownExcerpt(item) + "\"");
    return *named;
}

/// The lines as the map takes them: SYMBOL:LINE items, upper-cased, identified by the method's table
/// form; what the method cannot analyse is refused when the quantifier is made.
xq::ElementTable lineTableOf(const std::vector<std::string>& lines, xq::Method method) {
    // Both limits are tested before the table is filled, since the loop below writes one entry per
    // item without a bound of its own.
    if (lines.empty()) throw AnalysisError("no lines given, such as [\"FE:K\", \"NI:K\"]");
    if (lines.size() > static_cast<std::size_t>(xq::maxElements))
        throw AnalysisError(std::to_string(lines.size()) + " lines given; at most " +
                            std::to_string(xq::maxElements) + " can be analysed");
    const xq::ElementTableForm form = xq::tableFormOf(method);
    xq::ElementTable table;
    // The table counts from 1: elementCount is raised before it is used as the index, so the first
    // item goes to table[1]. Item i of the list therefore stands at i + 1, which sharesOf relies
    // on.
    for (const std::string& item : lines) table[++table.elementCount] = xq::entryOf(namedLineOf(item), form);
    return table;
}

/// A number as an instrument file would hold it: the shortest decimal that reads back as the same
/// double, so that the file readers do with it exactly what they do with a file holding that text.
std::string fileNumber(double value, const char* name) {
    // to_chars would write an infinity or NaN as a word, so these are refused here, with the
    // argument's name.
    if (!std::isfinite(value)) throw AnalysisError(std::string(name) + " is not a finite number");
    // The shortest form of a double takes at most 24 characters, as in -1.7976931348623157e+308,
    // so the buffer cannot run out and the error code need not be tested.
    char text[64];
    const auto [end, error] = std::to_chars(text, text + sizeof text, value);
    (void)error;
    return std::string(text, end);
}

// Bundles the caller's numbers for mapSettingsOf, which turns them into file text. The detector
// list is read by position, so its order has to stay that of the names array there.
struct Instruments {
    double voltageKv = 0, takeOffDeg = 0, tiltDeg = 0;
    /// window_um, gold_um, dead_layer_um, crystal_cm as spt.dat holds them, or none.
    std::optional<std::vector<double>> detector;
};

// Writes the numbers as the text of the instrument files and passes it to the file readers, so
// values go through the same parsing as those of a file. The options are set first because the
// table form, the conditions and the need for a detector all depend on them.
xq::MapSettings mapSettingsOf(const std::string& methodName, const std::vector<std::string>& lines,
                              const Instruments& instruments, const std::optional<std::string>& spectrometer,
                              bool kRatios) {
    xq::MapSettings settings;
    settings.options.method = methodOf(methodName);
    settings.options.spectrometer = spectrometerOf(settings.options.method, spectrometer);
    settings.options.kRatioInput = kRatios;
    if (kRatios && !xq::methodTakesKRatios(settings.options.method))
        throw AnalysisError("kratios is for zafquant and microquant only");
    settings.lines = lineTableOf(lines, settings.options.method);

    // Cond.dat order: voltage, tilt, take-off, one value not used.
    const std::string conditions = fileNumber(instruments.voltageKv, "voltage_kv") + "\n" +
                                   fileNumber(instruments.tiltDeg, "tilt_deg") + "\n" +
                                   fileNumber(instruments.takeOffDeg, "takeoff_deg") + "\n0\n";
    settings.conditions = xq::readConditionsText("the conditions", conditions, settings.options.method);
    // Depends on the options set above, kRatioInput included. A detector that is missing where it
    // is read and one given where it is not are both refused, so an argument is not silently
    // ignored.
    if (xq::readsDetector(settings.options)) {
        if (!instruments.detector)
            throw AnalysisError(std::string(xq::methodName(settings.options.method)) +
                                " needs the detector layers: detector=dict(window_um=..., gold_um=..., "
                                "dead_layer_um=..., crystal_cm=...)");
        const std::vector<double>& layers = *instruments.detector;
        const char* names[] = {"window_um", "gold_um", "dead_layer_um", "crystal_cm"};
        std::string detector;
        // at(i) throws on a list shorter than four; values beyond the fourth are not read.
        for (std::size_t i = 0; i < 4; ++i) detector += fileNumber(layers.at(i), names[i]) + "\n";
        settings.layers = xq::readDetectorText("the detector", detector);
    } else if (instruments.detector) {
        // microquant is tested first, so with microquant and k-ratios together the message names
        // the method.
        throw AnalysisError(settings.options.method == xq::Method::microquant
                                ? "microquant reads no detector"
                                : "kratios reads no detector: the first stage is skipped");
    }
    return settings;
}


// A copy in a vector, which can be compared as a whole and, as extractArray does for its last
// axis, altered.
std::vector<py::ssize_t> shapeOf(const py::array& array) {
    return std::vector<py::ssize_t>(array.shape(), array.shape() + array.ndim());
}

// Written as Python shows a tuple: {2, 3} gives "(2, 3)", a single 7 gives "(7,)" with its comma,
// and no dimensions give "()".
std::string shapeText(const std::vector<py::ssize_t>& shape) {
    std::string text = "(";
    for (std::size_t i = 0; i < shape.size(); ++i) text += (i ? ", " : "") + std::to_string(shape[i]);
    return text + (shape.size() == 1 ? ",)" : ")");
}

/// Checks that a C-ordered float32 or float64 array ends in `lineCount` values; returns its pixels.
std::size_t pixelsOf(const py::array& array, std::size_t lineCount, const char* name) {
    if (!(array.flags() & py::array::c_style))
        throw AnalysisError(std::string(name) + " must be C-ordered");  // the Python layer sees to it
    // The test for no dimensions has to come first, since the last axis of such an array does not
    // exist.
    if (array.ndim() == 0 || static_cast<std::size_t>(array.shape(array.ndim() - 1)) != lineCount)
        throw AnalysisError(std::string(name) + ": the array's shape " + shapeText(shapeOf(array)) +
                            " must end in the " + std::to_string(lineCount) + " listed lines");
    // The axes before the last are flattened: shape (4, 5, 3) with 3 lines has 60 values and so 20
    // pixels. An empty list would otherwise divide by zero.
    return lineCount == 0 ? 0 : static_cast<std::size_t>(array.size()) / lineCount;
}

/// Every pixel of `values` (float32 or float64) into `fractions`, as xquant map quantifies them.
xq::MapSummary quantifyValues(const xq::PixelQuantifier& quantifier, const py::array& values, bool isFloat32,
                              float* fractions, std::size_t pixels, unsigned threads) {
    // The flag must come from isFloat32 on the same array, since data() is cast to the element
    // type without another test.
    if (isFloat32)
        return xq::quantifyMap(quantifier, static_cast<const float*>(values.data()), fractions, pixels, threads);
    return xq::quantifyMap(quantifier, static_cast<const double*>(values.data()), fractions, pixels, threads);
}

// Has three outcomes: true for float32, false for float64, and an exception for any other type or
// a foreign byte order. False therefore does mean float64.
bool isFloat32(const py::array& array, const char* name) {
    // Equal types may be distinct objects (from another process, or made anew); the byte order is
    // native, the Python layer sees to it.
    const py::dtype type = array.dtype();
    // '=' is native order and '|' means that order does not apply. The third comparison accepts
    // whatever mark NumPy gives its own float type.
    const bool native = type.byteorder() == '=' || type.byteorder() == '|' ||
                        type.byteorder() == (py::dtype::of<float>().byteorder());
    if (type.kind() == 'f' && native && type.itemsize() == 4) return true;
    if (type.kind() == 'f' && native && type.itemsize() == 8) return false;
    throw AnalysisError(std::string(name) + " must be float32 or float64, not " +
                        std::string(py::str(array.dtype())));
}

// All checks and allocations are done while the GIL is held; the block without it is left with raw
// memory and C++ values. Returns the array of fractions and a dict of pixel counts.
py::tuple quantifyArray(const std::string& method, const std::vector<std::string>& lines,
                        const py::array& intensities, double voltageKv, double takeOffDeg, double tiltDeg,
                        const std::optional<std::vector<double>>& detector,
                        const std::optional<std::string>& spectrometer, bool kRatios,
                        const std::optional<long long>& threads, std::optional<py::array> out) {
    const xq::MapSettings settings =
        mapSettingsOf(method, lines, Instruments{voltageKv, takeOffDeg, tiltDeg, detector}, spectrometer, kRatios);
    const unsigned threadCount = threadsOf(threads);
    const bool single = isFloat32(intensities, "intensities");
    const std::size_t pixels = pixelsOf(intensities, lines.size(), "intensities");
    // Copying a py::array copies the reference and not the data, so with `out` the results go
    // straight into the caller's memory and the same array is returned.
    py::array fractions = out ? *out : py::array(py::array_t<float>(shapeOf(intensities)));
    if (out) {
        // The Python layer has checked type, shape, layout and that it is not the input's memory.
        if (!(fractions.flags() & py::array::c_style) || !fractions.writeable() ||
            shapeOf(fractions) != shapeOf(intensities) || !isFloat32(fractions, "out"))
            throw AnalysisError("out must be a writeable C-ordered float32 array of the intensities' shape");
    }
    // Taken before the GIL is released, because mutable_data looks at the array's flags and throws
    // when it is not writeable.
    float* fractionValues = static_cast<float*>(fractions.mutable_data());

    xq::MapSummary summary;
    {
        py::gil_scoped_release released;
        // Composition-free terms once, then every pixel, as xquant map does.
        const xq::PixelQuantifier quantifier(settings);
        summary = quantifyValues(quantifier, intensities, single, fractionValues, pixels, threadCount);
    }
    // These names are part of the Python result, so renaming one changes what callers see.
    py::dict counts;
    counts["pixels"] = summary.pixels;
    counts["with_value"] = summary.withValue;
    counts["all_zero"] = summary.allZero;
    counts["bad_intensity"] = summary.badIntensity;
    counts["refused"] = summary.refused;
    return py::make_tuple(fractions, counts);
}

/// The atomic and oxide per cents of every pixel's weight fractions, as the result tables derive
/// them; NaN for a pixel without value or whose per cents cannot be formed.
py::tuple sharesOf(const std::vector<std::string>& lines, const py::array& weightFractions,
                   const std::map<std::string, double>& ratios) {
    // The per cents depend on the elements only; the table form of zafquant reads K, L and M lines.
    xq::ElementTable table = lineTableOf(lines, xq::Method::zafquant);
    // Entries run from 1 to elementCount inclusive. A ratio from the caller replaces the usual one
    // for its element, including a given 0.
    for (int i = 1; i <= table.elementCount; ++i) {
        xq::ElementEntry& entry = table[i];
        // Looked up by the exact text of the table's symbol, so the keys of `ratios` must be
        // spelled as the table spells them.
        const auto given = ratios.find(entry.symbol);
        entry.oxygenRatio = given != ratios.end()
                                ? static_cast<float>(given->second)
                                : xq::usualOxygenRatio(static_cast<int>(entry.atomicNumber));
    }
    // A second pass over the given ratios, since the loop above would pass over one whose symbol
    // is not in the table. The values themselves are also tested here, before any pixel is
    // computed with them.
    for (const auto& [symbol, ratio] : ratios) {
        bool listed = false;
        for (int i = 1; i <= table.elementCount; ++i) listed = listed || table[i].symbol == symbol;
        if (!listed) throw AnalysisError("an oxygen ratio is given for " + xq::shownExcerpt(symbol) + ", which is not listed");
        if (!(ratio >= 0) || !std::isfinite(ratio))
            throw AnalysisError("the oxygen ratio of " + xq::shownExcerpt(symbol) + " is negative or not finite");
    }
    const bool single = isFloat32(weightFractions, "weight_fractions");
    const std::size_t n = lines.size();
    const std::size_t pixels = pixelsOf(weightFractions, n, "weight_fractions");
    py::array_t<float> atomic(shapeOf(weightFractions)), oxide(shapeOf(weightFractions));
    float* atomicOut = atomic.mutable_data();
    float* oxideOut = oxide.mutable_data();
    {
        py::gil_scoped_release released;
        // Scratch space for one pixel, allocated once; it is filled for float64 input alone.
        std::vector<float> pixel(n);
        for (std::size_t p = 0; p < pixels; ++p) {
            const float* w = pixel.data();
            if (single) {
                // Points into the input without copying. Pixel p starts at p * n: with 3 lines,
                // pixel 2 starts at value 6.
                w = static_cast<const float*>(weightFractions.data()) + p * n;
            } else {
                const double* given = static_cast<const double*>(weightFractions.data()) + p * n;
                // Each double is first narrowed by mapValueOf, so from here on both input types go
                // through the same float calculation.
                for (std::size_t i = 0; i < n; ++i) pixel[i] = xq::mapValueOf(given[i]);
            }
            // Made anew for each pixel, with all fields zero, so nothing carries over from the one
            // before. The rows count from 1 like the table, hence the i + 1 below.
            xq::ResultRows rows{};
            bool usable = true;
            for (std::size_t i = 0; i < n; ++i) {
                rows[i + 1].weightFraction = w[i];
                // A single NaN or infinity rules out the whole pixel, because a per cent depends
                // on all the elements together.
                usable = usable && std::isfinite(w[i]);
            }
            if (usable) {
                try {
                    // Fills in the per cents of the rows from their weight fractions. A pixel for
                    // which it throws is caught here, so that one pixel becomes NaN and the loop
                    // goes on to the next.
                    xq::deriveShares(table, rows);
                } catch (const AnalysisError&) {
                    usable = false;
                }
            }
            // All n values of a pixel are either derived or NaN. The rows are not read when
            // deriveShares has thrown, since they may be half filled.
            for (std::size_t i = 0; i < n; ++i) {
                atomicOut[p * n + i] = usable ? rows[i + 1].atomicPercent : noValue;
                oxideOut[p * n + i] = usable ? rows[i + 1].oxidePercent : noValue;
            }
        }
    }
    return py::make_tuple(atomic, oxide);
}

/// The line families of SYMBOL:LINE items, as the spectrum fit takes them.
std::vector<xq::spectrum::FamilyLines> familiesOf(const std::vector<std::string>& lines) {
    if (lines.empty()) throw AnalysisError("no lines given, such as [\"FE:K\", \"NI:K\"]");
    std::vector<xq::spectrum::FamilyLines> families;
    // Order and repeats are kept, so family i, and with it the last axis of extractArray's output,
    // belongs to item i of the list.
    for (const std::string& item : lines) {
        const xq::NamedLine named = namedLineOf(item);
        const int z = xq::atomicNumberOfSymbol(named.symbol);
        // atomicNumberOfSymbol answers 0 for a text that is no symbol, so this has to be tested
        // before the number is used to find lines.
        if (z == 0) throw AnalysisError("\"" + xq::shownExcerpt(named.symbol) + "\" is not an element symbol");
        families.push_back(xq::spectrum::lineFamilyOf(z, xq::spectrum::familyNamed(named.line)));
    }
    return families;
}


/// Alpha-group net counts and their sigmas of every spectrum (the last axis the channels): the
/// families' filter fit prepared once for the calibration, weighted by the sum of the spectra, then
/// applied to each spectrum. A spectrum with a count negative or not finite gets NaN.
py::tuple extractArray(const py::array& spectra, double offsetEv, double gainEv, double fwhmMnKaEv,
                       const std::vector<std::string>& lines, std::optional<double> beamKv, bool refine,
                       const std::optional<long long>& threads) {
    if (!(spectra.flags() & py::array::c_style)) throw AnalysisError("spectra must be C-ordered");
    // An empty last axis is refused here because the number of channels is a divisor further down.
    if (spectra.ndim() == 0 || spectra.shape(spectra.ndim() - 1) == 0)
        throw AnalysisError("spectra: the array's shape " + shapeText(shapeOf(spectra)) +
                            " must end in the channels");
    if (!std::isfinite(offsetEv)) throw AnalysisError("offset_ev is not a finite number");
    // The negated comparison refuses NaN along with zero and negative widths; infinity needs the
    // second test. The resolution and the beam energy are tested in the same way.
    if (!(gainEv > 0) || !std::isfinite(gainEv)) throw AnalysisError("gain_ev must be a channel width above 0 eV");
    if (!(fwhmMnKaEv > 0) || !std::isfinite(fwhmMnKaEv))
        throw AnalysisError("fwhm_mnka_ev must be a resolution above 0 eV");
    if (beamKv && (!(*beamKv > 0) || !std::isfinite(*beamKv))) throw AnalysisError("beam_kv must lie above 0 kV");
    // Throws on an unsupported element type, so this is known before the outputs are allocated.
    const xq::spectrum::CountType type = countTypeOf(spectra);
    const unsigned threadCount = threadsOf(threads);
    const std::vector<xq::spectrum::FamilyLines> families = familiesOf(lines);
    const xq::spectrum::Calibration given{offsetEv, gainEv, fwhmMnKaEv};
    // Starts as the calibration given and is replaced by that of the sum's fit; `given` itself
    // stays unchanged because the warnings and the fit both start from it.
    xq::spectrum::Calibration calibration = given;
    const std::size_t channels = static_cast<std::size_t>(spectra.shape(spectra.ndim() - 1));
    // The axes before the last are flattened: shape (10, 20, 1024) has 204800 counts and so 200
    // spectra.
    const std::size_t pixels = static_cast<std::size_t>(spectra.size()) / channels;
    const std::size_t k = families.size();

    std::vector<py::ssize_t> shape = shapeOf(spectra);
    // The output keeps the input's shape except for the last axis, which becomes the lines: (10,
    // 20, 1024) with two lines gives (10, 20, 2).
    shape.back() = static_cast<py::ssize_t>(k);
    py::array_t<float> intensities(shape), sigmas(shape);
    float* intensityOut = intensities.mutable_data();
    float* sigmaOut = sigmas.mutable_data();
    std::vector<std::string> warnings;
    std::size_t failed = 0;
    {
        py::gil_scoped_release released;
        // The counts are passed as bytes with a separate type, so `type` must be the one
        // countTypeOf found for this same array.
        const xq::spectrum::CountsView counts{static_cast<const unsigned char*>(spectra.data()), type, pixels, channels};
        // As xquant extract does a cube: the warnings for the calibration given, the fit at the one
        // refined on the sum.
        warnings = xq::spectrum::familyWarnings(families, given, channels, beamKv.value_or(0));
        xq::spectrum::FitOptions options;
        // 0 stands for a beam energy not given. It cannot be confused with a real one, as a given
        // 0 was refused above.
        options.beamKv = beamKv.value_or(0);
        options.refine = refine;
        std::vector<std::string> notes;
        options.efficiency = xq::efficiencyOf(xq::SpectrumOptions{}, std::nullopt, notes);
        const xq::spectrum::ImageFit fitted =
            xq::spectrum::fitSpectrumImage(counts, families, {}, given, options, threadCount, {}, true);
        calibration = fitted.sumFit.calibration;
        // The outputs hold pixels * k floats, and the copy runs over the fit's whole vector
        // without a bound. Its values must therefore be laid out alike: spectrum by spectrum, the
        // lines in order.
        std::copy(fitted.intensities.values.begin(), fitted.intensities.values.end(), intensityOut);
        std::copy(fitted.intensities.sigmas.begin(), fitted.intensities.sigmas.end(), sigmaOut);
        failed = fitted.intensities.failed;
    }
    // Python unpacks this by position: intensities, sigmas, warnings, the number of failed
    // spectra, then the calibration used as (offset, gain, resolution).
    return py::make_tuple(intensities, sigmas, warnings, failed,
                          py::make_tuple(calibration.offsetEv, calibration.gainEv, calibration.fwhmMnKaEv));
}

/// An EMSA/MSA file as the spectrum reader reads it.
py::dict readEmsaFile(const std::string& path) {
    return module_support::emsaFieldsOf(xq::spectrum::readEmsa(xq::readWholeFile(path, path), path));
}

/// The numeric header fields of an EMSA spectrum by their Python names, with the sign the reader
/// asks of the keyword in a file.
struct EmsaNumber {
    const char* name;
    // A pointer to the member, so that one loop can read or write each field as spectrum.*field
    // without a line of code per name.
    std::optional<double> xq::spectrum::EmsaSpectrum::*field;
    // All three still require a finite number. notNegative lets 0 pass, positive does not, and any
    // allows negative values too, as a tilt needs.
    enum { any, notNegative, positive } sign;
};
// The one list behind both directions: emsaFieldsOf writes the fields from it, and emsaSpectrumOf
// uses it to recognise keys, test signs and store values. A row added here is thus picked up by
// both.
constexpr EmsaNumber emsaNumbers[] = {
    {"beam_kv", &xq::spectrum::EmsaSpectrum::beamKv, EmsaNumber::positive},
    {"takeoff_deg", &xq::spectrum::EmsaSpectrum::takeOffDeg, EmsaNumber::any},
    {"tilt_deg", &xq::spectrum::EmsaSpectrum::tiltDeg, EmsaNumber::any},
    {"y_tilt_deg", &xq::spectrum::EmsaSpectrum::yTiltDeg, EmsaNumber::any},
    {"azimuth_deg", &xq::spectrum::EmsaSpectrum::azimuthDeg, EmsaNumber::any},
    {"live_time_s", &xq::spectrum::EmsaSpectrum::liveTimeS, EmsaNumber::notNegative},
    {"real_time_s", &xq::spectrum::EmsaSpectrum::realTimeS, EmsaNumber::notNegative},
    {"fwhm_mnka_ev", &xq::spectrum::EmsaSpectrum::fwhmMnKaEv, EmsaNumber::positive},
    {"probe_current_na", &xq::spectrum::EmsaSpectrum::probeCurrentNa, EmsaNumber::any},
    {"solid_angle_sr", &xq::spectrum::EmsaSpectrum::solidAngleSr, EmsaNumber::notNegative},
    {"window_cm", &xq::spectrum::EmsaSpectrum::berylliumWindowCm, EmsaNumber::notNegative},
    {"gold_cm", &xq::spectrum::EmsaSpectrum::goldCm, EmsaNumber::notNegative},
    {"dead_layer_cm", &xq::spectrum::EmsaSpectrum::deadLayerCm, EmsaNumber::notNegative},
    {"crystal_cm", &xq::spectrum::EmsaSpectrum::crystalCm, EmsaNumber::notNegative},
    {"aluminium_window_cm", &xq::spectrum::EmsaSpectrum::aluminiumWindowCm, EmsaNumber::notNegative},
    {"polymer_window_cm", &xq::spectrum::EmsaSpectrum::polymerWindowCm, EmsaNumber::notNegative},
    {"boron_nitride_window_cm", &xq::spectrum::EmsaSpectrum::boronNitrideWindowCm, EmsaNumber::notNegative},
    {"diamond_window_cm", &xq::spectrum::EmsaSpectrum::diamondWindowCm, EmsaNumber::notNegative},
    {"hydrocarbon_window_cm", &xq::spectrum::EmsaSpectrum::hydrocarbonWindowCm, EmsaNumber::notNegative},
};

}  // namespace

namespace module_support {

// Turns an empty answer of methodNamed into an error. The message lists the names by hand, so a
// new method has to be added to it.
xq::Method methodOf(const std::string& name) {
    const auto method = xq::methodNamed(name);
    if (!method)
        throw AnalysisError("unknown method \"" + xq::shownExcerpt(name) + "\" (zafquant, semiquant, microquant or thinfilm)");
    return *method;
}

// microquant must be told its spectrometer. The other methods get energyDispersive and refuse a
// name even if it is "eds", so that a setting without effect is noticed.
xq::Spectrometer spectrometerOf(xq::Method method, const std::optional<std::string>& name) {
    if (method != xq::Method::microquant) {
        if (name) throw AnalysisError("spectrometer is for microquant only");
        return xq::Spectrometer::energyDispersive;
    }
    if (!name) throw AnalysisError("microquant needs spectrometer=\"eds\" or spectrometer=\"wds\"");
    // "EDS" and "eds" are the same here; the message below still quotes the text as the caller
    // wrote it.
    const std::string lower = xq::lowerCased(*name);
    if (lower == "eds") return xq::Spectrometer::energyDispersive;
    if (lower == "wds") return xq::Spectrometer::wavelengthDispersive;
    throw AnalysisError("spectrometer is \"eds\" or \"wds\", not \"" + xq::shownExcerpt(*name) + "\"");
}

unsigned threadsOf(const std::optional<long long>& threads) {
    // hardware_concurrency may return 0 when the number is not known, so at least one thread is
    // used. This default is not held to mostThreads.
    if (!threads) return std::max(1u, std::thread::hardware_concurrency());
    // The argument is a signed 64-bit number so that -1 or 5000 arrives as given and can be quoted
    // in the message; after this test the cast to unsigned loses nothing.
    if (*threads < 1 || *threads > mostThreads)
        throw xq::AnalysisError("threads is a whole number from 1 to 1024, not " + std::to_string(*threads));
    return static_cast<unsigned>(*threads);
}

// Maps the NumPy type to the reader's by kind, size and byte order, with the same test of the
// order as isFloat32. Signed integers are refused, so an int64 array has to be converted first.
xq::spectrum::CountType countTypeOf(const py::array& array) {
    using xq::spectrum::CountType;
    const py::dtype type = array.dtype();
    const bool native = type.byteorder() == '=' || type.byteorder() == '|' ||
                        type.byteorder() == (py::dtype::of<float>().byteorder());
    if (native && type.kind() == 'f' && type.itemsize() == 4) return CountType::float32;
    if (native && type.kind() == 'f' && type.itemsize() == 8) return CountType::float64;
    if (native && type.kind() == 'u' && type.itemsize() == 2) return CountType::uint16;
    if (native && type.kind() == 'u' && type.itemsize() == 4) return CountType::uint32;
    throw xq::AnalysisError("spectra must be float32, float64, uint16 or uint32, not " + std::string(py::str(static_cast<const py::handle&>(type))));
}

py::dict emsaFieldsOf(const xq::spectrum::EmsaSpectrum& spectrum) {
    py::dict fields;
    fields["title"] = spectrum.title;
    // Given no owner, array_t copies the counts, so the array stays valid after the spectrum is
    // gone.
    fields["counts"] = py::array_t<double>(static_cast<py::ssize_t>(spectrum.counts.size()), spectrum.counts.data());
    fields["offset_ev"] = spectrum.offsetEv;
    fields["gain_ev"] = spectrum.gainEv;
    // A field the spectrum lacks becomes None, so each name in the table is present as a key.
    // emsaSpectrumOf reads None as not given, which lets the dict be passed back.
    for (const EmsaNumber& number : emsaNumbers) fields[number.name] = spectrum.*number.field;
    fields["detector_type"] = spectrum.detectorType;
    fields["keywords"] = spectrum.keywords;
    return fields;
}

// The inverse of emsaFieldsOf. The counts come in as their own argument and are moved into the
// spectrum; a "counts" key in the dict is accepted but not read.
xq::spectrum::EmsaSpectrum emsaSpectrumOf(const py::dict& fields, std::vector<double> counts) {
    xq::spectrum::EmsaSpectrum spectrum;
    spectrum.counts = std::move(counts);
    // A missing key and None are treated alike in the whole function.
    const auto given = [&](const char* key) { return fields.contains(key) && !fields[key].is_none(); };
    const auto number = [&](const char* key) -> std::optional<double> {
        if (!given(key)) return std::nullopt;
        const double value = fields[key].cast<double>();
        if (!std::isfinite(value)) throw AnalysisError(std::string(key) + " is not a finite number");
        return value;
    };
    // Unknown keys are refused before any value is read, so a misspelt "live_times" is reported
    // and not dropped without a word. "label" is allowed because filmSpectrumOf reads it from the
    // same dict.
    for (const auto& [key, value] : fields) {
        const std::string name = py::str(key);
        bool known = name == "title" || name == "counts" || name == "offset_ev" || name == "gain_ev" ||
                     name == "detector_type" || name == "keywords" || name == "label";
        for (const EmsaNumber& n : emsaNumbers) known = known || name == n.name;
        if (!known) throw AnalysisError("a spectrum has no field " + xq::shownExcerpt(name));
    }
    // These two are plain doubles in the spectrum, unlike the optional fields of the table, so
    // they have no way to be absent and must be given.
    const std::optional<double> offset = number("offset_ev"), gain = number("gain_ev");
    if (!offset || !gain) throw AnalysisError("the spectrum's energy axis needs offset_ev and gain_ev");
    if (!(*gain > 0)) throw AnalysisError("gain_ev must be a channel width above 0 eV");
    spectrum.offsetEv = *offset;
    spectrum.gainEv = *gain;
    // number has already refused NaN and infinity, so the plain comparisons with 0 are enough for
    // the sign.
    for (const EmsaNumber& n : emsaNumbers) {
        const std::optional<double> value = number(n.name);
        if (value && n.sign == EmsaNumber::positive && !(*value > 0))
            throw AnalysisError(std::string(n.name) + " must be above 0");
        if (value && n.sign == EmsaNumber::notNegative && *value < 0)
            throw AnalysisError(std::string(n.name) + " must not be negative");
        // Stored even when empty, which leaves the field marked as not given.
        spectrum.*n.field = value;
    }
    if (given("title")) spectrum.title = fields["title"].cast<std::string>();
    if (given("detector_type")) spectrum.detectorType = fields["detector_type"].cast<std::string>();
    if (given("keywords")) spectrum.keywords = fields["keywords"].cast<std::map<std::string, std::string>>();
    return spectrum;
}

}  // namespace module_support

// Declared here by hand instead of in a header, so a changed signature must be changed in both
// places; a mismatch shows up when the module is linked.
void addFileFunctions(py::module_& module);         // file_functions.cpp
void addXppFunctions(py::module_& module);          // xpp_functions.cpp
void addSpectrumMapFunctions(py::module_& module);  // spectrum_map_functions.cpp
void addThinFilmFunctions(py::module_& module);     // thin_film_functions.cpp

// Runs once, when Python first imports the module. The name _xquant must equal that of the built
// extension file, or the import does not find its entry point.
PYBIND11_MODULE(_xquant, module) {
    module.doc() = "The xquant library's quantification over NumPy arrays (used by the xquant package).";
    // Made a subclass of ValueError, so Python code can catch either. The C++ type is translated
    // wherever a bound function throws it, which is why the functions above need no handlers of
    // their own.
    py::register_exception<AnalysisError>(module, "AnalysisError", PyExc_ValueError);
    // `out` is the one argument with a default; the others must be passed, with None for a
    // detector, spectrometer or thread count not given.
    module.def("quantify_array", &quantifyArray, py::arg("method"), py::arg("lines"), py::arg("intensities"),
               py::arg("voltage_kv"), py::arg("takeoff_deg"), py::arg("tilt_deg"), py::arg("detector"),
               py::arg("spectrometer"), py::arg("kratios"), py::arg("threads"), py::arg("out") = py::none(),
               "Weight fractions (float32, the shape of intensities) and pixel counts, as xquant map.");
    module.def("shares", &sharesOf, py::arg("lines"), py::arg("weight_fractions"), py::arg("ratios"),
               "Atomic and oxide per cents (float32) of weight fractions.");
    module.def("extract", &extractArray, py::arg("spectra"), py::arg("offset_ev"), py::arg("gain_ev"),
               py::arg("fwhm_mnka_ev"), py::arg("lines"), py::arg("beam_kv"), py::arg("refine"), py::arg("threads"),
               "Alpha-group net counts and sigmas (float32), warnings and the count of spectra without value.");
    module.def("read_emsa", &readEmsaFile, py::arg("path"), "The fields of an EMSA/MSA file.");
    // Wrapped in a lambda that takes a std::string, so pybind11 converts the Python text to a type
    // it knows, whatever the library function's own parameters are.
    module.def("shown_excerpt", [](const std::string& text) { return xq::shownExcerpt(text); }, py::arg("text"),
               "A text as the library's messages show it: control bytes escaped, a long one cut.");
    addFileFunctions(module);
    addXppFunctions(module);
    addSpectrumMapFunctions(module);
    addThinFilmFunctions(module);
    // The methods are listed by hand and their names come from methodName, so a method added to
    // the enumeration appears in Python once it is added to this list.
    module.def("methods", [] {
        std::vector<std::string> names;
        for (const auto m : {xq::Method::zafquant, xq::Method::semiquant, xq::Method::microquant,
                             xq::Method::thinfilm})
            names.emplace_back(xq::methodName(m));
        return names;
    });
}
