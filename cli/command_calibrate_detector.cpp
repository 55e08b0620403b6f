// `xquant calibrate-detector`: a detector model corrected to measured standards, written as a
// detector file for later standardless analyses.
#include <cstdio>
#include <filesystem>
#include <fstream>

#include "cli/command_options.h"
#include "cli/option_readers.h"
#include "cli/output_text.h"
#include "cli/standardless_quantify.h"
#include "cli/subcommand.h"
#include "core/checked_math.h"
#include "core/file_access.h"
#include "core/text.h"
#include "detector/detector_file.h"
#include "spectrum/emsa_file.h"
#include "standards/material_text.h"
#include "standardless/detector_calibration.h"
#include "xpp/atomic_data.h"

namespace xq {

namespace fs = std::filesystem;

namespace {

// One --standard option after splitting. The material stays as text until runCalibrate parses it,
// and an empty text stands for the pure element.
struct StandardItem {
    int atomicNumber = 0;
    std::string file;
    std::string material;
};

// What parseCalibrate collects for runCalibrate. An empty output or an empty list of standards
// means the option was not given, and the parser refuses both before returning.
struct CalibrateLine {
    std::string detectorModel = detector::defaultDetectorName;
    std::vector<StandardItem> standards;
    std::string output;
    standardless::CalibrationOptions options;
};

// SYM=FILE[:MATERIAL]
StandardItem standardItemOf(const std::string& text) {
    // The first equals sign splits the text, so a file name may contain further ones. A sign at
    // the very start or end leaves one side empty and is refused, as in "=a.msa" or "SI=".
    const std::size_t equals = text.find('=');
    if (equals == std::string::npos || equals == 0 || equals + 1 == text.size())
        throw UsageError("--standard takes SYM=FILE[:MATERIAL] (SI=sio2.msa:SiO2), not \"" + text + "\"");
    StandardItem s;
    s.atomicNumber = elementListOf(text.substr(0, equals), "--standard").front();
    std::string rest = text.substr(equals + 1);
    // The first colon ends the file name: "sio2.msa:SiO2" gives the file "sio2.msa" and the
    // material "SiO2". The material must be copied out before rest is shortened. A bare trailing
    // colon is an error, because an empty material would otherwise be taken as the pure element.
    if (const std::size_t colon = rest.find(':'); colon != std::string::npos) {
        s.material = rest.substr(colon + 1);
        rest = rest.substr(0, colon);
        if (s.material.empty()) throw UsageError("--standard " + text + ": an empty material after the colon");
    }
    // Catches "SI=:SiO2", which passes the first test because text does follow the equals sign.
    if (rest.empty()) throw UsageError("--standard " + text + ": an empty file name");
    s.file = rest;
    return s;
}

CalibrateLine parseCalibrate(const std::vector<std::string>& arguments) {
    CalibrateLine line;
    std::vector<std::string> operands;
    // Scanning starts at index 1 because index 0 holds the command name that runCalibrateCommand
    // supplies.
    OptionScanner scan(arguments, 1);
    while (scan.nextOption(operands)) {
        const std::string& argument = scan.name();
        if (argument == "--detector-model") {
            line.detectorModel = scan.value();
        } else if (argument == "--standard") {
            // Repeated --standard options add up, while a repeated option of the other kinds
            // replaces its earlier value.
            line.standards.push_back(standardItemOf(scan.value()));
        } else if (argument == "--output") {
            line.output = scan.value();
        } else if (argument == "--name") {
            line.options.name = scan.value();
        } else if (argument == "--resolution") {
            line.options.resolutionEv = positiveOption("--resolution", scan.value());
        } else if (argument == "--take-off") {
            line.options.takeOffDeg = positiveOption("--take-off", scan.value());
            // positiveOption deals with the lower bound, and the upper one is checked here. The
            // value was assigned on the line before, so the optional is filled when it is read.
            if (*line.options.takeOffDeg > 90) throw UsageError("--take-off takes an angle of at most 90 degrees");
        } else if (argument == "--mac") {
            line.options.macTable = macTableOption(scan.value());
        } else {
            throw UsageError("unknown option " + argument + " for xquant calibrate-detector");
        }
    }
    // These checks wait until the whole line has been scanned, so options may come in any order.
    if (!operands.empty()) throw UsageError("calibrate-detector takes no file operands: name the standards with --standard");
    if (line.standards.empty()) throw UsageError("calibrate-detector needs at least one --standard SYM=FILE[:MATERIAL]");
    if (line.output.empty()) throw UsageError("calibrate-detector needs --output DETECTOR.txt");
    return line;
}

int runCalibrate(const CalibrateLine& line, std::ostream& out, std::ostream& err) {
    // The model is resolved before any spectrum is read, so a wrong model name is reported without
    // that work.
    const detector::DetectorModel start = detectorModelOf(line.detectorModel);
    std::vector<standardless::CalibrationStandard> standards;
    for (const StandardItem& item : line.standards) {
        // With an error code argument, exists returns false instead of throwing when the path
        // cannot be queried, so that case is also reported as a file not found.
        std::error_code error;
        if (!fs::exists(fs::path(item.file), error)) throw AnalysisError("File not found: " + item.file);
        standardless::CalibrationStandard s;
        s.atomicNumber = item.atomicNumber;
        s.spectrum = spectrum::readEmsa(readWholeFile(fs::path(item.file), item.file), item.file);
        // Without a material the field keeps its default, which calibrateDetector receives as the
        // pure element.
        if (!item.material.empty()) s.material = standards::parseMaterial(item.material);
        s.label = item.file;
        standards.push_back(std::move(s));
    }
    // The standards are passed together because one smooth correction is fitted through all their
    // ratios; calibrating them one by one would give a different result.
    const standardless::DetectorCalibration c = standardless::calibrateDetector(start, standards, line.options);
    // Notes go to the error stream, so the output stream holds just the result table.
    for (const std::string& note : c.notes) err << "xquant: " << note << '\n';
    // The whole text is built before the file is opened, so a failure while building it leaves an
    // existing file as it was. The first line starts with #, which the detector file format treats
    // as a comment.
    const std::string text = "# calibrated from " + line.detectorModel + " on " + std::to_string(c.points.size()) +
                             " standards\n" + detector::detectorFileText(c.detector);
    {
        // Opening with trunc empties a file that already has this name.
        std::ofstream file(line.output, std::ios::binary | std::ios::trunc);
        if (!file) throw AnalysisError("Cannot write the detector file " + line.output);
        file << text;
        // Flushing pushes buffered bytes out while the stream can still be tested. Without it, a
        // full disk might show up only when the destructor closes the file, and that failure would
        // go unnoticed.
        file.flush();
        if (!file) throw AnalysisError("Cannot write the detector file " + line.output);
    }
    // The buffer is shared by the rows below. snprintf cuts a row at 199 characters, so a long
    // file label cannot run past the end.
    char row[200];
    out << "Detector " << c.detector.name << " written to " << line.output << "\n\n";
    std::snprintf(row, sizeof row, "%-8s %-24s %8s %6s %12s %12s %8s %8s\n", "Line", "Standard", "E (keV)", "kV", "measured",
                  "predicted", "ratio", "after");
    out << row;
    for (const standardless::CalibrationPoint& p : c.points) {
        // The last two columns compare the measured counts with the model before and after
        // correction, and 1 is perfect agreement. With 1100 measured, 1000 predicted and 1078
        // corrected they show 1.1000 and 1.0204.
        std::snprintf(row, sizeof row, "%-8s %-24s %8.3f %6.1f %12.1f %12.1f %8.4f %8.4f\n", p.line.c_str(),
                      p.label.c_str(), p.energyKeV, p.beamKv, p.measured, p.predicted, p.measured / p.predicted,
                      p.measured / p.corrected);
        out << row;
    }
    // The deviations are logarithmic, so too high and too low by the same factor weigh the same. A
    // value of 0.10 is a typical misfit of about 10 percent.
    std::snprintf(row, sizeof row, "\nrms of ln(measured / predicted): %.4f before, %.4f after the correction\n",
                  c.rmsBefore, c.rmsAfter);
    out << row;
    return exitDone;
}

int runCalibrateCommand(const std::vector<std::string>& arguments, const CommandStreams& streams) {
    // Parsing and running are handed over as separate functions; the second gets the finished
    // CalibrateLine and never sees the raw arguments.
    return parseAndRun(
        streams.err, "the standards", [&] { return parseCalibrate(withWords({"calibrate-detector"}, arguments)); },
        [&](const CalibrateLine& line) { return runCalibrate(line, streams.out, streams.err); });
}

}  // namespace

// A const object at namespace scope has internal linkage by default. This earlier extern
// declaration gives the definition external linkage, so other source files can refer to it.
extern const Subcommand calibrateDetectorCommand;
const Subcommand calibrateDetectorCommand{
    "calibrate-detector",
    "xquant calibrate-detector [--detector-model NAME|FILE] --standard SYM=FILE[:MATERIAL]... --output DETECTOR.txt",
    R"(  --detector-model NAME|FILE
                        the detector to correct (default polymer-si-grid): a built-in name or a
                        detector file
  --standard SYM=FILE[:MATERIAL]
                        a measured standard: the element whose line calibrates, its spectrum
                        (BEAMKV, ELEVANGLE, LIVETIME, PROBECUR needed), its material (a formula or
                        mass fractions; default the pure element); as many as there are
  --output FILE         the detector file to write
  --name NAME           the corrected detector's name (default: from the model's)
  --resolution EV       FWHM at Mn Ka in place of the files' FWHMMNKA
  --take-off DEG        take-off angle in place of the files' ELEVANGLE
  --mac heinrich|xraylib
                        mass absorption coefficients (default heinrich)
)",
    R"(Corrects a detector model to measured standards: each standard's line counts per electron
against what the model and the physics predict, and a smooth factor exp(c0 + c1 x + c2 x^2),
x = ln(E / keV), through those ratios (a constant with one line energy, a slope with two). The
result is a detector file for `xquant quantify --detector-model FILE` without standards, on later
days and at other beam energies: the counts are scaled by each spectrum's own dose. Where neither
the model nor the standards give a solid angle, the fit gives it.

The detector file: one item per line, # starts a comment, thicknesses in micrometres:
  detector NAME | window FORMULA DENSITY UM | grid FORMULA DENSITY UM OPEN_FRACTION |
  contact FORMULA DENSITY UM | dead-layer UM | crystal FORMULA DENSITY UM | solid-angle SR |
  correction LOW_KEV HIGH_KEV C0 C1 ...

Examples:
  xquant calibrate-detector --detector-model polymer-si-grid --standard SI=sio2.msa:SiO2 \
      --standard MG=mgo.msa:MgO --standard FE=fe.msa --output sdd.txt
  xquant quantify --model xpp --oxides --detector-model sdd.txt glass.msa
)",
    runCalibrateCommand};

}  // namespace xq
