/*
 * Turns EMSA spectra and spectrum images into the intensities, conditions and detector layers a
 * quantification reads. Options are first gathered in SpectrumOptions; fitFile then fits one
 * spectrum and fitCubeFile a whole image, both with a detector efficiency and both reporting the
 * extra families they had to fit. SpectrumSource joins these steps to the quantification run,
 * giving an element table for a spectrum or a map array for an image. The fits keep the requested
 * families first and in order, and the code after them relies on that to match intensities to
 * names.
 */
#include "cli/spectrum_source.h"

#include <algorithm>
#include <memory>
#include <cctype>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <optional>
#include <stdexcept>
#include <thread>

#include "core/checked_math.h"
#include "core/element_identity.h"
#include "core/elements.h"
#include "core/file_access.h"
#include "core/method.h"
#include "core/instrument_files.h"
#include "core/element_table.h"
#include "core/measurement_text.h"
#include "core/text.h"
#include "core/text_record.h"
#include "spectrum/emsa_file.h"
#include "spectrum/spectrum_cube.h"
#include "spectrum/spectrum_fit.h"
#include "cli/option_readers.h"
#include "cli/quantification_run.h"
#include "cli/command_options.h"
#include "cli/extract_files.h"
#include "cli/standardless_quantify.h"
#include "detector/detector_model.h"
#include "standardless/element_finder.h"
#include "standardless/spectrum_analysis.h"

namespace xq {

namespace fs = std::filesystem;
namespace sp = spectrum;

namespace {

// Images below this size are fitted without a progress bar: 316 x 316 pixels (99856) show none,
// 317 x 317 (100489) do.
constexpr std::size_t progressBarPixels = 100000;


// A result of 0 from the symbol lookup means unknown, so callers get a usable atomic number or an
// exception, never 0.
int atomicNumberOf(const std::string& symbol) {
    const int z = atomicNumberOfSymbol(symbol);
    if (z == 0) throw UsageError("\"" + shownExcerpt(symbol) + "\" is not an element symbol");
    return z;
}


// The existence check gives a missing file its own message before any reading. With the error_code
// overload a path that cannot be examined also counts as not found instead of throwing a
// filesystem error.
sp::EmsaSpectrum readSpectrum(const std::string& file) {
    std::error_code error;
    if (!fs::exists(fs::path(file), error)) throw AnalysisError("File not found: " + file);
    return sp::readEmsa(readWholeFile(fs::path(file), file), file);
}


// A negative net count within three sigma of 0 is a line absent from the spectrum, which the
// measurement file holds as 0: the programs refuse negative intensities.
bool absentLine(const sp::LineIntensity& line) { return line.intensity < 0 && -line.intensity <= 3 * line.sigma; }
// With a sigma of 10, an intensity of -20 becomes 0 while -40 passes through unchanged, so a
// clearly negative line is not hidden from the code that reads it.
double quantifiedIntensity(const sp::LineIntensity& line) { return absentLine(line) ? 0.0 : line.intensity; }


}  // namespace

// The text must begin with "offset ": fitFile cuts exactly those seven characters off before
// placing it after its own wording.
std::string calibrationText(const sp::Calibration& c) {
    char text[160];
    std::snprintf(text, sizeof text, "offset %.2f eV, gain %.4f eV, FWHM(Mn Ka) %.1f eV", c.offsetEv, c.gainEv,
                  c.fwhmMnKaEv);
    return text;
}

// Compares without regard to case. The length test comes first because the subtraction would wrap
// around for a text shorter than the ending.
bool endsWith(const std::string& text, const std::string& ending) {
    return text.size() >= ending.size() && upperCased(text.substr(text.size() - ending.size())) == upperCased(ending);
}

// Reads one option shared by the spectrum commands. False means the option was not recognised and
// nothing was consumed, so the caller can try its own options next. Each recognised branch takes
// the value or the flag from the scanner. On a map, --lines, --tilt and --take-off are left to the
// caller in this way.
bool readSpectrumOption(OptionScanner& scan, SpectrumOptions& o, bool onMap) {
    const std::string& argument = scan.name();
    if (argument == "--lines" && !onMap) {
        o.lines = scan.value();
    } else if (argument == "--elements") {
        o.elements = scan.value();
    } else if (argument == "--resolution") {
        o.resolutionEv = positiveOption(argument, scan.value());
    } else if (argument == "--offset") {
        o.offsetEv = decimalOption<double>(argument, scan.value());
    } else if (argument == "--gain") {
        o.gainEv = positiveOption(argument, scan.value());
    } else if (argument == "--beam-kv") {
        o.beamKv = positiveOption(argument, scan.value());
    } else if (argument == "--tilt" && !onMap) {
        o.tiltDeg = decimalOption<double>(argument, scan.value());
    } else if (argument == "--take-off" && !onMap) {
        o.takeOffDeg = positiveOption(argument, scan.value());
        // positiveOption has already refused zero and below, so only the upper bound is tested
        // here; exactly 90 is refused.
        if (*o.takeOffDeg >= 90) throw UsageError("--take-off takes an angle above 0 and below 90 degrees");
    } else if (argument == "--no-refine") {
        scan.flag();
        o.refine = false;
    } else if (argument == "--calibration") {
        o.calibrationFile = scan.value();
    } else if (argument == "--spectra") {
        scan.flag();
        if (!onMap) throw UsageError("--spectra is for xquant map");
        o.mapSpectra = true;
    } else {
        return false;
    }
    return true;
}

// Exactly one of the two ways to name lines must be used. The caller says whether lines were
// given, because on a map they do not come from o.lines.
void checkSpectrumOptions(const SpectrumOptions& o, bool linesGiven) {
    // Equal values are the good case: lines given and elements empty, or the reverse. Both given
    // compares true with false, neither given compares false with true, and each throws its own
    // message.
    if (linesGiven != o.elements.empty())
        throw UsageError(!linesGiven ? "name the lines to fit: --lines SYM:L,... or --elements SYM,..."
                                     : "--lines and --elements cannot be combined");
}

// Reads the whole command line of extract. Shared options are tried first, then those only extract
// knows; whatever remains is refused by name. Operands collect in o.operands as the scanner passes
// them.
SpectrumOptions parseExtract(const std::vector<std::string>& arguments) {
    SpectrumOptions o;
    // The search for unnamed elements is on for extract unless --no-find turns it off.
    o.findElements = true;
    OptionScanner scan(arguments, 0);
    while (scan.nextOption(o.operands)) {
        const std::string& argument = scan.name();
        if (readSpectrumOption(scan, o, false)) continue;
        if (argument == "--plot") {
            o.plot = scan.value();
        } else if (argument == "--plot-scale") {
            const std::string scale = scan.value();
            if (scale != "log" && scale != "linear") throw UsageError("--plot-scale is log or linear, not \"" + shownExcerpt(scale) + "\"");
            o.logPlot = scale == "log";
        } else if (argument == "--plot-range") {
            o.plotRangeKev = plotRangeOf(scan.value());
        } else if (argument == "--write-measurement") {
            o.writeMeasurement = scan.value();
        } else if (argument == "--strip") {
            // Symbols are appended, so a repeated --strip adds to the list where most other
            // options would replace their value.
            for (const std::string& symbol : splitAt(scan.value(), ',')) o.strip.push_back(atomicNumberOf(symbol));
        } else if (argument == "--suggest") {
            scan.flag();
            o.suggest = true;
        } else if (argument == "--detector-model") {
            o.detectorModel = scan.value();
        } else if (argument == "--no-find") {
            scan.flag();
            o.findElements = false;
        } else if (argument == "--low-energy") {
            o.lowLimitEv = decimalOption<double>(argument, scan.value());
        } else if (argument == "--format") {
            o.format = outputFormatOption(scan.value());
        } else if (argument == "--threads") {
            // Peeking leaves the value unread. Any other --model value falls through to the
            // unknown-option message.
            o.threads = threadsOption(scan.value());
        } else if (argument == "--model" && lowerCased(scan.peekValue()) == "xpp") {
            throw UsageError("--model xpp is for zafquant (xquant zafquant --model xpp ...)");
        } else {
            throw UsageError("unknown option " + shownExcerpt(argument) + " for xquant extract");
        }
    }
    // This can only be checked once every option is read, since --lines and --elements may come in
    // any order.
    checkSpectrumOptions(o, !o.lines.empty());
    if (o.operands.empty()) throw UsageError("no spectrum given");
    return o;
}

/// The families of --lines SYM:L,...
std::vector<sp::FamilyLines> familiesOfLines(const std::string& text) {
    std::vector<sp::FamilyLines> families;
    for (const NamedLine& named : lineListOption("--lines", text)) {
        try {
            // The family lookup reports an unknown line as an analysis failure. Here the mistake
            // lies in the option's text, so it is raised again as a usage error that names the
            // option.
            families.push_back(sp::lineFamilyOf(atomicNumberOf(named.symbol), sp::familyNamed(named.line)));
        } catch (const AnalysisError& error) {
            throw UsageError(std::string("--lines: ") + error.what());
        }
    }
    return families;
}

/// The family of each of --elements SYM,...: K when its edge is below E0 / 1.5, else L, else M;
/// a family whose alpha group lies above the spectrum's last energy `topEv` (0: not known) is passed
/// over, as a TEM spectrum to 20 keV shows no K line of a heavy element the beam excites.
std::vector<sp::FamilyLines> familiesOfElements(const std::string& text, double beamKv, double topEv,
                                               std::vector<std::string>& notes) {
    std::vector<sp::FamilyLines> families;
    std::string chosen;
    // In eV, and used only for the note below: 20 kV gives 13333 eV, shown as 13.3 keV. The choice
    // itself is made by quantifiedFamily from the beam energy.
    const double limitEv = 1000 * beamKv / 1.5;
    for (const std::string& symbol : splitAt(text, ',')) {
        const int z = atomicNumberOf(symbol);
        std::optional<sp::FamilyLines> choice = sp::quantifiedFamily(
            z, beamKv, [topEv](const sp::FamilyLines& f) { return topEv <= 0 || f.alphaEnergyEv() < topEv; });
        // With none excited enough, the element's first family all the same.
        if (!choice) {
            // This fallback applies neither the excitation limit nor topEv, so an element the user
            // named still gets a line to fit. Only an element with no emitted family at all is
            // refused.
            std::vector<sp::FamilyLines> emitted = sp::emittedFamilies(z);
            if (!emitted.empty()) choice = std::move(emitted.front());
        }
        if (!choice) throw UsageError("--elements: no lines of " + symbol + " are known");
        chosen += (chosen.empty() ? "" : ", ") + sp::familyName(*choice);
        families.push_back(std::move(*choice));
    }
    char limit[32];
    std::snprintf(limit, sizeof limit, "%.3g", limitEv / 1000);
    notes.push_back("--elements at " + floatText(float(beamKv)) + " kV (edges below " + limit + " keV): " + chosen);
    return families;
}

namespace {

// Settles which detector the efficiency is computed for. A --detector-model is handed to
// chooseDetector together with the spectrum, or with an empty one where there is none, and the
// reasons it returns are added to the caller's notes.
detector::DetectorModel detectorModelFor(const SpectrumOptions& o, const std::optional<sp::EmsaSpectrum>& spectrum,
                                         std::vector<std::string>& notes) {
    const std::optional<detector::DetectorModel> named =
        o.detectorModel ? std::optional<detector::DetectorModel>(detectorModelOf(*o.detectorModel)) : std::nullopt;
    standardless::ChosenDetector chosen = standardless::chooseDetector(spectrum.value_or(sp::EmsaSpectrum{}), named);
    notes.insert(notes.end(), chosen.notes.begin(), chosen.notes.end());
    return std::move(chosen.model);
}

// The returned function holds its own copy of the model, so it stays valid after the caller's
// model is gone. It also converts units: the fit asks in eV, the detector model takes keV.
sp::Efficiency efficiencyOf(const detector::DetectorModel& model) {
    // Within a family only ratios of the efficiency enter: the solid angle and the dose cancel.
    return [model](double energyEv) { return detector::efficiency(model, energyEv / 1000); };
}

}  // namespace

// For callers that need the efficiency alone. fitFile takes the two steps separately because its
// element search needs the model as well.
sp::Efficiency efficiencyOf(const SpectrumOptions& o, const std::optional<sp::EmsaSpectrum>& spectrum,
                            std::vector<std::string>& notes) {
    return efficiencyOf(detectorModelFor(o, spectrum, notes));
}

namespace {

// Starts with a blank so that it can follow a word or a comma directly, as in "at 6.40 keV (12
// sigma), 8.05 keV (7 sigma)".
std::string residualPeakText(const sp::ResidualPeak& peak) {
    char text[64];
    std::snprintf(text, sizeof text, " %.2f keV (%.0f sigma)", peak.energyEv / 1000, peak.significance);
    return text;
}

}  // namespace

// Fits one spectrum and collects everything worth telling the user as notes, printing nothing
// itself. The families are chosen and fitted once, the elements found at the resulting calibration
// are added, and if there are any the spectrum is fitted again. Interferences, negative lines and
// residual peaks are then read from whichever fit came last.
FittedFile fitFile(const std::string& file, const SpectrumOptions& o) {
    FittedFile fitted;
    fitted.spectrum = readSpectrum(file);
    const sp::EmsaSpectrum& s = fitted.spectrum;
    // An explicit --beam-kv wins over the file's #BEAMKV (with a warning where a method reads it).
    const std::optional<double> beamKv = o.beamKv ? o.beamKv : s.beamKv;
    if (!o.elements.empty()) {
        if (!beamKv) throw AnalysisError("--elements needs the beam energy: the spectrum has no #BEAMKV; give --beam-kv KV");
        // The energy of the last channel bounds the choice, so no family beyond the recorded range
        // is preferred.
        fitted.families = familiesOfElements(o.elements, *beamKv, s.channelEnergyEv(s.counts.size() - 1), fitted.notes);
    } else {
        fitted.families = familiesOfLines(o.lines);
    }
    // An explicit --resolution wins over the file's #FWHMMNKA (some writers store it in other units);
    // with neither, the resolution is estimated from the spectrum's lines.
    const std::optional<double> resolution = o.resolutionEv ? o.resolutionEv : s.fwhmMnKaEv;
    // The 130 eV is only a starting value for when neither source gives a resolution;
    // resolutionKnown below then tells the fit so.
    fitted.start = {s.offsetEv, s.gainEv, resolution.value_or(130)};
    for (const std::string& warning : sp::familyWarnings(fitted.families, fitted.start, s.counts.size(), beamKv.value_or(0)))
        fitted.notes.push_back("warning: " + warning);
    sp::FitOptions options;
    // A beam energy of 0 stands for unknown here and in the calls below that take options.beamKv.
    options.beamKv = beamKv.value_or(0);
    options.refine = o.refine;
    options.resolutionKnown = resolution.has_value();
    if (o.lowLimitEv) options.lowLimitEv = *o.lowLimitEv;
    // Kept as a model, not only as a function, because the element search below uses the same
    // detector as the fit.
    const detector::DetectorModel detector = detectorModelFor(o, s, fitted.notes);
    options.efficiency = efficiencyOf(detector);
    // Every excited family of the elements named, and of those stripped, is fitted; the ones
    // asked for are reported.
    const double topEv = s.channelEnergyEv(s.counts.size() - 1);
    // A copy, since elements found later are appended to it while o must keep only what the user
    // asked for.
    std::vector<int> strip = o.strip;
    std::vector<sp::FamilyLines> all =
        sp::familiesToFit(fitted.families, strip, options.beamKv, std::max(0.0, options.lowLimitEv), topEv);
    // This result is final if the search adds nothing. Otherwise only its calibration is used, to
    // place the peaks for the search.
    fitted.fit = sp::fitSpectrum(s.counts, all, fitted.start, options);
    // Elements present but not named are fitted too, so that their lines go to no neighbour: the
    // elements the finder confirms in the spectrum (at the calibration that fit used), beside those
    // named and stripped.
    const std::optional<double> takeOffDeg = o.takeOffDeg ? o.takeOffDeg : s.takeOffDeg;
    // The search needs both the beam energy and the take-off angle; the branch after it tells the
    // user which one to supply.
    if (o.findElements && beamKv && takeOffDeg) {
        std::vector<int> given;
        for (const sp::FamilyLines& f : fitted.families) given.push_back(f.atomicNumber);
        given.insert(given.end(), o.strip.begin(), o.strip.end());
        // Each element once, in the order named (Cu asked for by its K and L lines is one element).
        std::vector<int> once;
        for (const int z : given)
            if (std::find(once.begin(), once.end(), z) == once.end()) once.push_back(z);
        given = std::move(once);
        // The search covers the range that was fitted and the beam can excite. A spectrum to 20
        // keV taken at 15 kV is searched up to 15000 eV, and a --low-energy below the lowest
        // fitted energy does not widen it downwards.
        const standardless::ElementSearch search{s.counts, fitted.fit.calibration, *beamKv, *takeOffDeg, detector,
                                                 std::max(sp::lowestFittedEv, options.lowLimitEv),
                                                 std::min(topEv, 1000 * *beamKv), given};
        std::string names;
        for (const int z : standardless::findElements(search).elements) {
            // The result may repeat elements already named or stripped. They are passed over, so
            // the note and the second fit concern new elements only.
            if (std::find(given.begin(), given.end(), z) != given.end()) continue;
            strip.push_back(z);
            names += (names.empty() ? "" : ", ") + sp::elementSymbol(z);
        }
        if (!names.empty()) {
            fitted.notes.push_back("elements found in the spectrum beside those named: " + names);
            // The family list and the fit must be renewed together, because the lines of the fit
            // are matched to this list by position. The second fit starts from the original
            // calibration again, not from the refined one.
            all = sp::familiesToFit(fitted.families, strip, options.beamKv, std::max(0.0, options.lowLimitEv), topEv);
            fitted.fit = sp::fitSpectrum(s.counts, all, fitted.start, options);
        }
    } else if (o.findElements) {
        fitted.notes.push_back(std::string("elements not named are not looked for: the spectrum has no ") +
                               (beamKv ? "#ELEVANGLE (give --take-off)" : "#BEAMKV (give --beam-kv)"));
    }
    // The requested families stand at the front of the list, so the rest of it is what was fitted
    // only to keep its counts out of the reported lines.
    fitted.interferences.assign(all.begin() + std::ptrdiff_t(fitted.families.size()), all.end());
    if (fitted.fit.resolutionEstimated) {
        char text[32];
        std::snprintf(text, sizeof text, "%.1f", fitted.fit.calibration.fwhmMnKaEv);
        fitted.notes.push_back(std::string("the spectrum has no #FWHMMNKA: resolution estimated from its lines, FWHM(Mn Ka) ") +
                               text + " eV");
    }
    fitted.notes.push_back("calibration " + calibrationText(fitted.fit.calibration) +
                           (fitted.fit.calibrationRefined ? " (refined from offset " + calibrationText(fitted.start).substr(7) + ")"
                                                          : " (the file's)"));
    if (!fitted.interferences.empty()) {
        std::string names;
        for (const sp::FamilyLines& f : fitted.interferences) names += (names.empty() ? "" : ", ") + sp::familyName(f);
        fitted.notes.push_back("also fitted, not reported: " + names);
    }
    // Entry i of the fit belongs to family i. Only requested families are visited; a negative
    // interference is not reported.
    for (std::size_t i = 0; i < fitted.families.size(); ++i)
        if (fitted.fit.lines[i].intensity < 0)
            fitted.notes.push_back("negative: " + sp::familyName(fitted.families[i]) + " " +
                                   floatText(float(fitted.fit.lines[i].intensity)) + " +/- " +
                                   floatText(float(fitted.fit.lines[i].sigma)) + " (no such line here?)" +
                                   (absentLine(fitted.fit.lines[i]) ? "; within 3 sigma of 0: quantified as 0" : ""));
    fitted.residualPeaks = sp::residualPeaks(s.counts, fitted.fit, options.beamKv);
    std::vector<sp::ResidualPeak> unexplained, offLines;
    // Splits the peaks by cause: counts at energies without a fitted line hint at a missing
    // element, while a residual on top of fitted lines concerns their shape or weights.
    for (const sp::ResidualPeak& p : fitted.residualPeaks) (p.atFittedLines ? offLines : unexplained).push_back(p);
    const auto peakList = [](const std::vector<sp::ResidualPeak>& peaks) {
        std::string list;
        for (std::size_t p = 0; p < peaks.size(); ++p) list += (p ? "," : "") + residualPeakText(peaks[p]);
        return list;
    };
    char chi[96];
    std::snprintf(chi, sizeof chi, "reduced chi-square %.2f (above %.0f)", fitted.fit.reducedChiSquare,
                  sp::poorFitReducedChiSquare);
    // The two messages exclude each other. A fit judged poor gets a warning that lists the
    // unexplained peaks; a high chi-square with a residual at the fitted lines gets a plain note.
    if (sp::poorFit(fitted.fit, fitted.residualPeaks)) {
        fitted.notes.push_back(std::string("warning: the fit is poor: ") + chi + "; counts no fitted line explains at" +
                               peakList(unexplained) + (o.suggest ? "" : " (--suggest lists the lines there)"));
    } else if (fitted.fit.reducedChiSquare > sp::poorFitReducedChiSquare && !offLines.empty()) {
        fitted.notes.push_back(std::string(chi) + ": the residual lies at the fitted lines (their shape or weights), at" +
                               peakList(offLines));
    }
    if (o.suggest) {
        if (fitted.residualPeaks.empty()) fitted.notes.push_back("suggest: no unexplained peak above 5 sigma");
        // Walks the full list, not the two parts made above, so peaks at fitted lines are listed
        // as well, with a mark.
        for (const sp::ResidualPeak& p : fitted.residualPeaks) {
            std::string list;
            for (const std::string& line : p.lines) list += (list.empty() ? "" : ", ") + line;
            fitted.notes.push_back("suggest:" + residualPeakText(p) + ": " + (list.empty() ? "no known line" : list) +
                                   (p.atFittedLines ? " (at the fitted lines)" : ""));
        }
    }
    return fitted;
}

// Every note becomes a line of its own with the program and file in front, so messages from
// several spectra can be told apart.
void printNotes(std::ostream& err, const std::string& file, const std::vector<std::string>& notes) {
    for (const std::string& note : notes) err << "xquant: " << file << ": " << note << '\n';
    err.flush();
}

/// The measurement file the interactive programs read: five header lines naming the spectrum,
/// the beam energy and the live time, then "SY L" and the alpha-group count in the last 15 columns.
namespace {

/// A fitted family's element line of the measurement file.
MeasurementEntry measurementEntryOf(const sp::FamilyLines& family, double intensity) {
    const std::string name = sp::familyName(family);  // "FE K" or "C K"
    const std::size_t blank = name.find(' ');
    // Splits at the first blank: "FE K" gives the symbol "FE" and the line "K".
    return {name.substr(0, blank), name.substr(blank + 1), intensity};
}

}  // namespace

// Intensities pass through quantifiedIntensity just as in elementTableOf, so a measurement file
// written from a fit carries the same zeros as a direct quantification. Only the file name enters
// the header, without its directory.
std::string measurementText(const std::string& file, const FittedFile& fitted) {
    const sp::EmsaSpectrum& s = fitted.spectrum;
    const MeasurementHeader header{fs::path(file).filename().string(), s.title, s.beamKv, s.liveTimeS,
                                   "Alpha-group net counts of a top-hat filter fit"};
    std::vector<MeasurementEntry> entries;
    for (std::size_t i = 0; i < fitted.families.size(); ++i)
        entries.push_back(measurementEntryOf(fitted.families[i], quantifiedIntensity(fitted.fit.lines[i])));
    return measurementFileText(header, entries);
}

// Builds the element table straight from the fit, without writing and rereading a measurement
// file. The measurement argument is an output that is reset here, so whatever a caller stored in
// it earlier is lost.
ElementTable elementTableOf(const std::string& file, const FittedFile& fitted, Method method,
                            MeasurementFile& measurement) {
    measurement = MeasurementFile{};
    // Refusals name a fitted line by its place in the list ("element line 2"), not by a line of
    // the measurement file, which the spectrum is not.
    measurement.name = file + " (fitted intensities)";
    std::vector<ElementLine> lines;
    for (std::size_t i = 0; i < fitted.families.size(); ++i) {
        const double intensity = quantifiedIntensity(fitted.fit.lines[i]);
        // The record is kept for the messages about its line, as the measurement file would show it.
        measurement.elementRecords.push_back(elementRecordText(measurementEntryOf(fitted.families[i], intensity)));
        // The fit works in double, the table in float. storeFloat makes the conversion and is
        // given a description for its message.
        lines.push_back({fitted.families[i].atomicNumber, fitted.families[i].family,
                         storeFloat(intensity, "the intensity of " + sp::familyName(fitted.families[i]))});
    }
    const ElementTable table = elementTableOfLines(lines, tableFormOf(method), measurement);
    return table;
}

// A spectrum image brings no calibration of its own to this code, so it comes either from a
// calibration spectrum or from three options. The calibration spectrum is kept in the setting,
// because its keywords later serve the detector choice and the conditions.
CubeSetting cubeSettingOf(const SpectrumOptions& o) {
    CubeSetting setting;
    if (o.calibrationFile) {
        setting.calibrationSpectrum = readSpectrum(*o.calibrationFile);
        const sp::EmsaSpectrum& s = *setting.calibrationSpectrum;
        const std::optional<double> resolution = o.resolutionEv ? o.resolutionEv : s.fwhmMnKaEv;
        // Unlike fitFile, which can start from 130 eV and estimate, an image is refused when no
        // resolution is known.
        if (!resolution)
            throw AnalysisError(*o.calibrationFile + " has no #FWHMMNKA: give the resolution with --resolution EV");
        setting.calibration = {s.offsetEv, s.gainEv, *resolution};
        setting.beamKv = s.beamKv ? s.beamKv : o.beamKv;
        return setting;
    }
    // All three are needed. With one missing the channels have no energies, or the lines no width,
    // to fit with.
    if (!o.offsetEv || !o.gainEv || !o.resolutionEv)
        throw UsageError("a spectrum image needs its calibration: --offset EV, --gain EV and --resolution EV, or "
                         "--calibration FILE.msa");
    setting.calibration = {*o.offsetEv, *o.gainEv, *o.resolutionEv};
    setting.beamKv = o.beamKv;
    return setting;
}

// Fits every pixel of an image for the given families. The calibration may be refined on the sum
// spectrum, and the notes report that one calibration for the whole image. The result holds one
// intensity per pixel and requested family, along with the sum spectrum and its fit.
FittedCube fitCubeFile(const std::string& input, const std::vector<sp::FamilyLines>& families, const CubeSetting& setting,
                       const SpectrumOptions& o, unsigned threads, bool progressBar, std::ostream& err) {
    // The fit below works on a view of this cube, so the cube must stay alive until that call
    // returns.
    const sp::SpectrumCube cube = sp::readCube(input);
    std::vector<std::string> notes;
    for (const std::string& warning : sp::familyWarnings(families, setting.calibration, cube.channels(), setting.beamKv.value_or(0)))
        notes.push_back("warning: " + warning);
    sp::FitOptions options;
    options.beamKv = setting.beamKv.value_or(0);
    options.refine = o.refine;
    options.efficiency = efficiencyOf(o, setting.calibrationSpectrum, notes);
    if (o.lowLimitEv) options.lowLimitEv = *o.lowLimitEv;
    // Set by the callback, so the line break after the fit is written only if a bar was really
    // drawn.
    bool drawn = false;
    sp::CubeProgress progress;
    if (progressBar && cube.pixelCount() >= progressBarPixels)
        progress = [&](std::size_t done, std::size_t pixels) {
            drawProgress(err, done, pixels, "spectra");
            drawn = true;
        };
    // Without a bar the progress function is empty. The returned families begin with the requested
    // ones; those after them are the interferences named in the notes.
    sp::ImageFit image = sp::fitSpectrumImage(cube.view(), families, o.strip, setting.calibration, options, threads, progress);
    if (drawn) err << '\n';
    FittedCube fitted;
    fitted.calibration = image.sumFit.calibration;
    notes.push_back("calibration " + calibrationText(fitted.calibration) +
                    (image.sumFit.calibrationRefined
                         ? " (refined on the sum spectrum from " + calibrationText(setting.calibration) + ")"
                         : " (as given)"));
    if (image.families.size() > families.size()) {
        std::string names;
        for (std::size_t f = families.size(); f < image.families.size(); ++f)
            names += (names.empty() ? "" : ", ") + sp::familyName(image.families[f]);
        notes.push_back("also fitted, not reported: " + names);
    }
    printNotes(err, input, notes);
    fitted.intensities = std::move(image.intensities);
    fitted.shape = cube.shape;
    // The last axis changes from channels to families: a 64 x 64 x 2048 cube fitted for 3 families
    // becomes 64 x 64 x 3.
    fitted.shape.back() = families.size();
    fitted.sum = std::move(image.sum);
    fitted.sumFit = std::move(image.sumFit);
    fitted.families = std::move(image.families);
    err << "xquant: " << input << ": " << cube.pixelCount() << " spectra fitted, " << fitted.intensities.failed
        << " the fit could not take (NaN: counts negative or not finite)" << std::endl;
    return fitted;
}

/// Conditions (and, where the method reads them, detector layers) of a spectrum: --conditions and
namespace {

/// Conditions (and, where the method reads them, detector layers) of a spectrum: --conditions and
/// --detector when given, else the spectrum's keywords; a value missing from both is an error.
void instrumentsOf(const sp::EmsaSpectrum& s, const std::string& file, const SpectrumOptions& o,
                   const MethodOptions& options, Analysis& analysis, std::vector<std::string>& notes) {
    // Used for the detector layers, which have just two sources. The message names the missing
    // keyword and the option that replaces it.
    const auto required = [&](const std::optional<double>& value, const char* keyword, const char* what,
                              const char* option) {
        if (!value)
            throw AnalysisError(file + ": no " + what + ": the spectrum has no #" + keyword + " and no " + option +
                                " was given");
        return *value;
    };
    // Each condition from its option (--beam-kv, --tilt, --take-off), which wins over the file's with
    // a warning where they differ; else from Cond.dat (--conditions), which must agree with the
    // file's where the file has one; else from the file.
    // Cond.dat read whole (every method keeps other parts of it), checked as the method reads it.
    std::optional<AnalysisConditions> condFile;
    // The first reading is made for its checks alone: its result is dropped, but a file the chosen
    // method would refuse fails here. The second reading keeps all the values, in degrees.
    if (o.conditions) {
        const std::string bytes = readWholeFile(*o.conditions, *o.conditions);
        readConditionsText(*o.conditions, bytes, options.method);
        const ConditionForms whole{true, true, false};  // degrees, angles; no volts
        condFile = conditionsFromText(*o.conditions, bytes, whole);
    }
    const auto chosen = [&](const std::optional<double>& option, const char* optionName, const std::optional<double>& own,
                            const char* keyword, std::optional<double> fromCondFile, const char* what) {
        // The tolerance is relative above 1 and absolute below it, so rounding does not count as a
        // difference. Against 15 kV the limit is 0.0015: 15.001 agrees, 15.002 differs.
        const auto differ = [](double a, double b) { return std::fabs(a - b) > 1e-4 * std::max(1.0, std::fabs(b)); };
        if (option) {
            if (own && differ(*option, *own))
                notes.push_back("warning: " + std::string(optionName) + " " + floatText(float(*option)) + " in place of the " +
                                what + " " + floatText(float(*own)) + " of the spectrum's #" + keyword);
            return *option;
        }
        // A disagreement with the file is an error here, where the option above only warns. Two
        // files contradict each other and neither was picked by the user, so the message asks for
        // the option that decides.
        if (fromCondFile) {
            if (own && differ(*fromCondFile, *own))
                throw AnalysisError(file + ": the " + std::string(what) + " of " + *o.conditions + " is " +
                                    floatText(float(*fromCondFile)) + ", the spectrum's #" + keyword + " " +
                                    floatText(float(*own)) + "; give " + optionName + " to choose one");
            return *fromCondFile;
        }
        if (!own)
            throw AnalysisError(file + ": no " + what + ": the spectrum has no #" + keyword + "; give " + optionName);
        return *own;
    };
    const double beamKv = chosen(o.beamKv, "--beam-kv", s.beamKv, "BEAMKV",
                                 condFile ? std::optional<double>(condFile->voltageKv) : std::nullopt, "beam energy");
    const double tiltDeg = chosen(o.tiltDeg, "--tilt", s.tiltDeg, "XTILTSTGE",
                                  condFile ? std::optional<double>(condFile->tiltDeg) : std::nullopt, "specimen tilt");
    const double takeOffDeg = chosen(o.takeOffDeg, "--take-off", s.takeOffDeg, "ELEVANGLE",
                                     condFile ? std::optional<double>(condFile->takeOffDeg) : std::nullopt,
                                     "take-off angle");
    // The values must keep this order: beam energy, tilt, take-off angle, spare value. The last
    // exists only in Cond.dat and is 0 without it. The method then decides in which form the
    // conditions are kept.
    analysis.conditions = conditionsFromValues(
        {storeFloat(beamKv, "the beam energy of " + file), storeFloat(tiltDeg, "the specimen tilt of " + file),
         storeFloat(takeOffDeg, "the take-off angle of " + file), condFile ? condFile->spareCondValue : 0.0f},
        conditionFormsOf(options.method));
    // Records that the conditions came from the spectrum. With --conditions the field is left
    // unset, even if single options replaced some of the values.
    if (!condFile) analysis.measurement.conditionsSpectrum = file;
    // Methods that read no detector end here, so for them a spectrum without layer keywords is no
    // error.
    if (!readsDetector(options)) return;
    if (o.detector) {
        analysis.layers = readDetectorText(*o.detector, readWholeFile(*o.detector, *o.detector));
    } else {
        // spt.dat holds the window, gold and dead layers in micrometres, the crystal in centimetres.
        constexpr double micrometresPerCm = 1e4;
        // All four layers are required together. --detector replaces the whole set, so its layers
        // are not mixed with the keywords of the spectrum.
        const double window = required(s.berylliumWindowCm, "TBEWIND", "window thickness", "--detector");
        const double gold = required(s.goldCm, "TAUWIND", "gold layer thickness", "--detector");
        const double deadLayer = required(s.deadLayerCm, "TDEADLYR", "dead layer thickness", "--detector");
        const double crystal = required(s.crystalCm, "TACTLYR", "crystal thickness", "--detector");
        // 0.0008 cm becomes 8 micrometres. The crystal thickness skips this conversion because it
        // stays in centimetres.
        const auto micrometres = [&](double cm, const char* what) {
            return storeFloat(micrometresPerCm * cm, std::string("the ") + what + " of " + file);
        };
        analysis.layers = detectorLayersFromValues({micrometres(window, "window thickness"),
                                                    micrometres(gold, "gold layer thickness"),
                                                    micrometres(deadLayer, "dead layer thickness"),
                                                    storeFloat(crystal, "the crystal thickness of " + file)});
        analysis.measurement.layersSpectrum = file;
    }
}

/// Spectra as the analyses of a quantification, with the options that fit them.
class SpectrumSource : public AnalysisSource {
public:
    SpectrumSource(const SpectrumOptions& options, bool progressBar) : o_(options), progressBar_(progressBar) {}

    // Options that make no sense for spectra are refused first with a reason, in place of a bare
    // unknown option. On a map --threads is not recognised here and goes back to the caller.
    bool readOption(OptionScanner& scan, bool onMap) override {
        if (scan.name() == "--kratios") throw UsageError(spectraAreNoKRatios);
        if (scan.name() == "--threads" && !onMap)
            throw UsageError("--threads is for xquant map and xquant extract: spectrum files are quantified one by one");
        return readSpectrumOption(scan, o_, onMap);
    }

    void checkOptions(bool onMap, const std::string& mapLines) const override {
        // On a map the lines arrive from the caller as text, for a spectrum they are in the
        // options; either way they must not be combined with --elements.
        checkSpectrumOptions(o_, onMap ? !mapLines.empty() : !o_.lines.empty());
    }

    // Only files actually passed replace what is stored, so an empty argument leaves an earlier
    // choice in place.
    void useInstrumentFiles(const std::optional<fs::path>& conditions,
                            const std::optional<fs::path>& detector) override {
        if (conditions) o_.conditions = conditions->string();
        if (detector) o_.detector = detector->string();
    }

    // True just when --elements was given, the same condition under which mapLinesOf returns a
    // nonempty list.
    bool choosesMapLines() const override { return !o_.elements.empty(); }

    std::string mapLinesOf(std::ostream& err) const override {
        if (o_.elements.empty()) return "";
        // The beam energy of the calibration spectrum or --beam-kv chooses the lines.
        const CubeSetting setting = cubeSettingOf(o_);
        if (!setting.beamKv) throw UsageError("--elements needs the beam energy: give --beam-kv KV");
        std::vector<std::string> notes;
        std::string lines;
        // The 0 means the top energy is not known: the image has not been read at this point, so
        // no family is passed over for lying beyond its range.
        for (const sp::FamilyLines& family : familiesOfElements(o_.elements, *setting.beamKv, 0, notes)) {
            const std::string name = sp::familyName(family);
            // Rewrites "FE K" as "FE:K" and joins the entries with commas, the form in which
            // --lines takes them.
            lines += (lines.empty() ? "" : ",") + name.substr(0, name.find(' ')) + ":" + name.substr(name.find(' ') + 1);
        }
        printNotes(err, "map", notes);
        return lines;
    }

    std::optional<PerElement> readAnalysis(const std::string& file, const MethodOptions& options, Analysis& analysis,
                                              std::ostream& err) const override {
        const FittedFile fitted = fitFile(file, o_);
        // Printed before the conditions are looked up, so the notes on the fit still reach the
        // user if a missing keyword ends the run.
        printNotes(err, file, fitted.notes);
        // The analysis holds what the measurement file --write-measurement writes would give.
        analysis.table = elementTableOf(file, fitted, options.method, analysis.measurement);
        std::vector<std::string> notes;
        // Must come after elementTableOf, which resets analysis.measurement; the other way round,
        // the record of where conditions and layers came from would be wiped.
        instrumentsOf(fitted.spectrum, file, o_, options, analysis, notes);
        printNotes(err, file, notes);
        PerElement sigmas{};
        // Elements count from 1 in the tables of the methods, as in readMap below, so family i
        // goes to slot i + 1 and slot 0 keeps its zero.
        for (std::size_t i = 0; i < fitted.families.size(); ++i)
            sigmas[i + 1] = storeFloat(fitted.fit.lines[i].sigma, "the sigma of " + sp::familyName(fitted.families[i]));
        return sigmas;
    }

    // Gives a map of intensities for an image and fills in the conditions and layers that go with
    // it. These come from the calibration spectrum unless --conditions names a file, and otherwise
    // from instrument files.
    MapArray readMap(const std::string& input, const MethodOptions& options, const ElementTable& lines,
                     Analysis& instruments, unsigned threads, std::ostream& err) const override {
        const CubeSetting setting = cubeSettingOf(o_);
        std::vector<sp::FamilyLines> families;
        // The families follow the order of the element table, because the last axis of the
        // resulting map is matched to its lines by position.
        for (int i = 1; i <= lines.elementCount; ++i) {
            const ElementEntry& entry = lines[i];
            families.push_back(sp::lineFamilyOf(int(entry.atomicNumber), sp::familyNamed(entry.lineName[0])));
        }
        // With --conditions the other branch is taken even if a calibration spectrum exists, and
        // the detector layers then come from a file as well.
        if (setting.calibrationSpectrum && !o_.conditions) {
            std::vector<std::string> notes;
            instrumentsOf(*setting.calibrationSpectrum, *o_.calibrationFile, o_, options, instruments, notes);
            printNotes(err, *o_.calibrationFile, notes);
        } else {
            // As for a map of intensities: the instrument files named, else those beside the cube.
            const fs::path directory = fs::path(input).parent_path().empty() ? fs::path(".") : fs::path(input).parent_path();
            const std::string conditions = o_.conditions ? *o_.conditions : findFile(directory, "Cond.dat").string();
            instruments.conditions = readConditionsText(conditions, readWholeFile(conditions, conditions), options.method);
            if (readsDetector(options)) {
                const std::string detector = o_.detector ? *o_.detector : findFile(directory, "spt.dat").string();
                instruments.layers = readDetectorText(detector, readWholeFile(detector, detector));
            }
        }
        // The instruments are read before this, so a missing file stops the run ahead of what may
        // be a long fit.
        FittedCube fitted = fitCubeFile(input, families, setting, o_, threads, progressBar_, err);
        MapArray map;
        map.shape = fitted.shape;
        // Pixels the fit could not take hold NaN. The comparison below is false for NaN, so they
        // stay marked and do not turn into a measured 0.
        map.values = std::move(fitted.intensities.values);
        // A line the pixel does not show fits to a small net count of either sign: a negative one
        // is an absent line, 0, not an intensity that takes the pixel's value (a phase without
        // the element would otherwise have no pixel with a value).
        for (float& value : map.values)
            if (value < 0) value = 0;
        return map;
    }

private:
    // Filled by readOption and useInstrumentFiles, then only read by the const methods, so all
    // options must be in before the first spectrum is.
    SpectrumOptions o_;
    bool progressBar_;
};

}  // namespace

// Starts from default options, which the caller is expected to fill through readOption.
std::unique_ptr<AnalysisSource> spectrumSource(bool progressBar) {
    return std::make_unique<SpectrumSource>(SpectrumOptions{}, progressBar);
}

// Takes options already filled in, for a caller that has parsed its own command line; no progress
// bar is drawn.
std::unique_ptr<AnalysisSource> spectrumSource(const SpectrumOptions& options) {
    return std::make_unique<SpectrumSource>(options, false);
}

// The source lives on this stack frame and is passed by pointer, so runQuantification must be done
// with it when it returns.
int runOnSpectra(const std::vector<std::string>& arguments, const CommandStreams& streams) {
    SpectrumSource source(SpectrumOptions{}, streams.progressBar);
    return runQuantification(arguments, streams, &source);
}

}  // namespace xq
