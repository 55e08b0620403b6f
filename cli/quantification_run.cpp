/*
 * Runs the quantification command line, either over measurement files one after another or over a
 * map. runQuantification hands parse and a runner to parseAndRun, and the resulting CommandLine
 * goes to runFiles or runMap. An AnalysisSource, where given, takes the place of the file readers:
 * it is offered each option first, then supplies the analyses or the map's intensities. Without
 * one, the conditions and detector files are named by options or looked for beside the input.
 * Results go to the output stream or file, messages to the error stream.
 */
#include "cli/quantification_run.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstring>
#include <charconv>
#include <filesystem>
#include <map>
#include <optional>
#include <stdexcept>
#include <thread>

#include "core/checked_math.h"
#include "core/element_table.h"
#include "core/file_access.h"
#include "core/text_record.h"
#include "core/text.h"
#include "cli/command_options.h"
#include "cli/option_readers.h"
#include "xquant/map_files.h"
#include "xquant/map_run.h"
#include "xquant/pixel_quantifier.h"
#include "cli/result_output.h"

namespace xq {

namespace fs = std::filesystem;

namespace {

// Maps of at least this many pixels get a progress bar on a terminal.
constexpr std::size_t progressBarPixels = 100000;
constexpr int progressBarWidth = 40;

// Empty, unset or 0 here means that an option was not given, and parse relies on that to refuse
// options of the other kind of run. A new option that belongs to one kind needs such a state as
// well.
struct CommandLine {
    bool map = false;
    MethodOptions options;
    bool spectrometerGiven = false;
    bool oxides = false;
    std::map<std::string, float> ratios;  ///< --ratio overrides, by upper-case symbol
    std::optional<OutputFormat> format;
    bool uncertainty = false;
    std::optional<fs::path> conditions;
    std::optional<fs::path> detector;
    std::string lines;
    unsigned threads = 0;  ///< 0: all cores
    bool plainPixels = false;
    std::vector<std::string> operands;
};

// The options only the XPP model takes.
bool isXppOnlyOption(const std::string& option) {
    return option == "--mac" || option == "--by-difference" || option == "--normalise" || option == "--normalize" ||
           option == "--composition";
}


// Expects an optional "map", the method, then options and operands. Rules that join several
// options are checked after the loop, so the order in which the options are given does not matter.
// source may be null.
CommandLine parse(const std::vector<std::string>& arguments, AnalysisSource* source) {
    CommandLine line;
    std::size_t next = 0;
    if (next < arguments.size() && arguments[next] == "map") {
        line.map = true;
        ++next;
    }
    if (next >= arguments.size())
        throw UsageError("no method given (zafquant, semiquant, microquant or thinfilm)");
    const auto method = methodNamed(arguments[next]);
    if (!method)
        throw UsageError("unknown method \"" + arguments[next] +
                         "\" (zafquant, semiquant, microquant or thinfilm)");
    line.options.method = *method;
    ++next;

    OptionScanner scan(arguments, next);
    while (scan.nextOption(line.operands)) {
        const std::string& argument = scan.name();
        const auto value = [&scan] { return scan.value(); };
        const auto flag = [&scan] { scan.flag(); };
        // The source comes first, so it can take over a name that is also handled below; what it
        // declines goes on down the chain.
        if (source && source->readOption(scan, line.map)) {
            continue;
        } else if (argument == "--conditions") {
            line.conditions = value();
        } else if (argument == "--detector") {
            line.detector = value();
        } else if (argument == "--spectrometer") {
            line.options.spectrometer = spectrometerOption(value());
            // Kept apart from the value, because the stored spectrometer alone cannot tell whether
            // the user chose it, and checkFileQuantification has to know.
            line.spectrometerGiven = true;
        } else if (argument == "--oxides") {
            flag();
            line.oxides = true;
        } else if (argument == "--ratio") {
            // Repeated --ratio options add up, a later one replacing the ratio of the same symbol.
            // Giving a ratio also turns oxides on, so --oxides need not be given with it.
            for (const auto& [symbol, ratio] : oxygenRatiosOf(ratioListOption<float>("--ratio", value())))
                line.ratios[symbol] = ratio;
            line.oxides = true;
        } else if (argument == "--format") {
            line.format = outputFormatOption(value());
        } else if (argument == "--kratios") {
            flag();
            line.options.kRatioInput = true;
        } else if (argument == "--uncertainty") {
            flag();
            line.uncertainty = true;
        } else if (argument == "--lines") {
            line.lines = value();
        } else if (argument == "--threads") {
            line.threads = threadsOption(value());
        } else if (argument == "--no-precompute") {
            flag();
            line.plainPixels = true;
        } else if (argument == "--model") {
            // "legacy" is accepted and sets nothing, as it names what this command line runs
            // anyway.
            if (lowerCased(value()) != "legacy") throw UsageError("--model is legacy or xpp");
        } else if (isXppOnlyOption(argument)) {
            // These names are recognised just to be refused with the model they belong to, which
            // tells the user more than an unknown option would.
            throw UsageError(argument + " is for --model xpp");
        } else {
            throw UsageError("unknown option " + shownExcerpt(argument));
        }
    }

    if (source) {
        // The source checks its options and receives the instrument file names before the common
        // checks, so its own refusals come first.
        source->checkOptions(line.map, line.lines);
        source->useInstrumentFiles(line.conditions, line.detector);
    }
    checkFileQuantification({line.options, line.oxides, line.ratios, line.uncertainty, line.conditions, line.detector},
                            line.spectrometerGiven);
    if (line.map) {
        if (line.oxides || line.uncertainty || line.format)
            throw UsageError(
                "xquant map writes weight fractions only: --oxides, --ratio, --uncertainty and "
                "--format are for measurement files");
        // Empty lines pass when the source chooses them; runQuantification then fills them in
        // before runMap.
        if (line.lines.empty() && !(source && source->choosesMapLines()))
            throw UsageError("xquant map needs --lines, such as --lines FE:K,NI:K");
        if (line.operands.size() != 2) throw UsageError("xquant map takes one INPUT and one OUTPUT file");
    } else {
        // threads can stand for "given" because threadsOption refuses 0.
        if (!line.lines.empty() || line.threads || line.plainPixels)
            throw UsageError("--lines, --threads and --no-precompute are for xquant map");
        if (line.operands.empty()) throw UsageError("no measurement file given");
    }
    return line;
}

/// Reads Cond.dat and spt.dat for an analysis; `asWritten`, when given, gets the conditions with
/// the angles in degrees as Cond.dat holds them, whichever forms the method keeps.
void readInstruments(const MethodOptions& options, const std::optional<fs::path>& conditionsGiven,
                     const std::optional<fs::path>& detectorGiven, const fs::path& beside, Analysis& analysis,
                     AnalysisConditions* asWritten = nullptr) {
    const fs::path conditions = instrumentFile(conditionsGiven, beside, "Cond.dat");
    // The text is read once and may be parsed twice, so both sets of conditions come from the same
    // contents even if the file changes meanwhile.
    const std::string conditionText = readFileAt(conditions);
    analysis.conditions = readConditionsText(conditions.string(), conditionText, options.method);
    if (asWritten) *asWritten = readConditionsText(conditions.string(), conditionText, Method::zafquant);
    if (readsDetector(options)) {
        const fs::path detector = instrumentFile(detectorGiven, beside, "spt.dat");
        analysis.layers = readDetectorText(detector.string(), readFileAt(detector));
    }
}

// Quantifies each operand on its own: a file that fails with an AnalysisError or for want of
// memory is reported and counted, and the loop goes on. The exit status is exitSomeFailed if at
// least one failed, even if all did.
int runFiles(const CommandLine& line, std::ostream& out, std::ostream& err, const AnalysisSource* source) {
    OutputColumns columns{line.options, line.oxides, line.uncertainty};
    ResultWriter writer(out, line.format.value_or(OutputFormat::table), columns);
    writer.begin();
    const FileQuantification request{line.options, line.oxides, line.ratios, line.uncertainty, line.conditions,
                                     line.detector};
    int failed = 0;
    for (const std::string& file : line.operands) {
        try {
            // A fresh Analysis for each file keeps one file's data out of the next. The result
            // holds its address, so it has to be written inside this scope.
            Analysis analysis;
            writer.write(quantifyFile(request, file, analysis, source, err));
        } catch (const AnalysisError& error) {
            ++failed;
            // Flushing first keeps the message after the rows already written when both streams
            // reach the same terminal.
            out.flush();
            const std::string message = error.what();
            // A message that already begins with the file's name is shown as it is, so the name
            // does not appear twice.
            err << "xquant: " << (message.rfind(file, 0) == 0 ? message : file + ": " + message) << std::endl;
        } catch (const std::bad_alloc&) {
            // One file that cannot be held in memory does not stop the others.
            ++failed;
            out.flush();
            err << "xquant: " << file << ": not enough memory to read it" << std::endl;
        }
    }
    // Ends the output even after failures, so that what was begun is completed before the tally is
    // reported.
    writer.end();
    if (failed > 0)
        err << "xquant: " << failed << " of " << line.operands.size() << " files could not be quantified"
            << std::endl;
    return failed > 0 ? exitSomeFailed : exitDone;
}

/// The map's lines as an element table: SYMBOL:LINE items, upper-cased.
ElementTable mapLinesOf(const std::string& text, Method method) {
    // The table counts from 1: elementCount is raised before it serves as the index, so the first
    // line goes to table[1]. The number of items is checked against maxElements before an entry is
    // stored.
    ElementTable table;
    const std::vector<std::string> items = splitAt(text, ',');
    if (items.size() > static_cast<std::size_t>(maxElements))
        throw UsageError("--lines lists " + std::to_string(items.size()) + " lines; at most " +
                         std::to_string(maxElements) + " can be analysed");
    const ElementTableForm form = tableFormOf(method);
    for (const NamedLine& named : lineListOption("--lines", text)) table[++table.elementCount] = entryOf(named, form);
    return table;
}


// Builds the settings, then the quantifier, then runs it over a map file or over a source's
// intensities held in memory. Pixels without a value are counted in the closing message and do not
// change the exit status.
int runMap(const CommandLine& line, std::ostream& err, bool progressBar, const AnalysisSource* source) {
    const fs::path input(line.operands[0]);
    const fs::path output(line.operands[1]);
    MapSettings settings;
    settings.options = line.options;
    settings.lines = mapLinesOf(line.lines, line.options.method);
    // Names the files cannot have are refused before the instrument files are read.
    mapFormatOf(output);
    mapFormatOf(input);

    Analysis instruments;
    // hardware_concurrency may return 0 when the count is unknown, hence the floor of 1.
    const unsigned threads = line.threads ? line.threads : std::max(1u, std::thread::hardware_concurrency());
    MapArray sourced;  // the intensities of a source, in memory
    if (source) {
        // Checked before the source reads its map, so a bad output name is refused without that
        // work.
        refuseOutputOverInput(input, output);
        sourced = source->readMap(line.operands[0], line.options, settings.lines, instruments, threads, err);
    } else {
        readInstruments(line.options, line.conditions, line.detector, input, instruments);
    }
    // Either branch above fills instruments, so these copies must come after them and before the
    // quantifier is built from settings.
    settings.conditions = instruments.conditions;
    settings.layers = instruments.layers;
    const PixelQuantifier quantifier(settings);

    std::vector<std::string> names;
    // Entries count from 1. Trimming keeps a padded line name from leaving blanks at the end, so
    // the name reads "FE K".
    for (int i = 1; i <= settings.lines.elementCount; ++i)
        names.push_back(settings.lines[i].symbol + " " + trimmedRight(settings.lines[i].lineName));
    // The callback sets this by reference once it has drawn, so the line feed that ends the bar's
    // row is written only if there is a bar. Maps below progressBarPixels draw none.
    bool drawn = false;
    MapProgress progress;
    if (progressBar)
        progress = [&err, &drawn](std::size_t done, std::size_t pixels) {
            if (pixels < progressBarPixels) return;
            drawProgress(err, done, pixels, "pixels");
            drawn = true;
        };
    const MapSummary summary =
        source ? quantifyMapInMemory(quantifier, sourced, output, names, threads, progress, line.plainPixels)
               : quantifyMapFile(quantifier, input, output, names, threads, progress, line.plainPixels);
    if (drawn) err << '\n';
    err << "xquant map: " << summary.pixels << " pixels, " << summary.withValue << " with a value, "
        << summary.withoutValue() << " without (NaN): all intensities 0: " << summary.allZero
        << ", negative or not finite: " << summary.badIntensity << ", refused by "
        << methodName(line.options.method) << ": " << summary.refused << std::endl;
    return exitDone;
}

}  // namespace

Spectrometer spectrometerOption(const std::string& text) {
    const std::string name = lowerCased(text);
    if (name == "eds" || name == "e") return Spectrometer::energyDispersive;
    if (name == "wds" || name == "w") return Spectrometer::wavelengthDispersive;
    throw UsageError("--spectrometer is eds or wds, not \"" + shownExcerpt(name) + "\"");
}

// Keys are upper-cased, which is what quantifyFile looks them up by, and a repeated symbol keeps
// its last ratio: FE=1,fe=1.5 leaves 1.5 for FE. lookUpSymbol returning 0 marks an unknown symbol.
std::map<std::string, float> oxygenRatiosOf(const std::vector<std::pair<std::string, float>>& pairs) {
    std::map<std::string, float> ratios;
    for (const auto& [symbol, ratio] : pairs) {
        if (lookUpSymbol(upperCased(symbol)) == 0)
            throw UsageError("--ratio: \"" + shownInMessage(symbol) + "\" is not an element symbol the programs know");
        ratios[upperCased(symbol)] = ratio;
    }
    return ratios;
}

// Refuses combinations the method cannot use, before a file is read. spectrometerGiven is passed
// separately because the request holds a spectrometer value whether or not one was chosen.
// microquant must have one; every other method must not.
void checkFileQuantification(const FileQuantification& request, bool spectrometerGiven) {
    const Method m = request.options.method;
    if (spectrometerGiven && m != Method::microquant) throw UsageError("--spectrometer is for microquant only");
    if (!spectrometerGiven && m == Method::microquant)
        throw UsageError("microquant needs --spectrometer eds or --spectrometer wds");
    if (request.options.kRatioInput && !methodTakesKRatios(m))
        throw UsageError("--kratios is for zafquant and microquant only");
    if (request.uncertainty && request.options.kRatioInput)
        throw UsageError("--uncertainty needs counts; it cannot be combined with --kratios");
    if (request.detector && !readsDetector(request.options))
        throw UsageError(m == Method::microquant ? "microquant reads no detector file"
                                                 : "--kratios reads no detector file: the first stage is skipped");
}

// Fills the caller's analysis and returns a result that points to it, so analysis must outlive the
// result and stay unchanged while the result is in use. source may be null; then the measurement
// and instrument files are read here.
QuantifiedFile quantifyFile(const FileQuantification& request, const std::string& file, Analysis& analysis,
                            const AnalysisSource* source, std::ostream& err) {
    const fs::path path(file);
    std::optional<PerElement> sigmas;
    AnalysisConditions asWritten;
    if (source) {
        sigmas = source->readAnalysis(file, request.options, analysis, err);
        // With a source, the reported angles are the ones it put into the analysis, taken as they
        // stand.
        asWritten = analysis.conditions;
    } else {
        analysis.table = readMeasurementFile(path, file, request.options.method, analysis.measurement);
        readInstruments(request.options, request.conditions, request.detector, path, analysis, &asWritten);
    }
    // The ratios must be in the table before quantifyAnalysis runs below. A ratio given for the
    // symbol wins; otherwise the usual one for the atomic number is used.
    if (request.oxides)
        for (int i = 1; i <= analysis.table.elementCount; ++i) {
            ElementEntry& entry = analysis.table[i];
            const auto given = request.ratios.find(upperCased(trimmedRight(entry.symbol)));
            entry.oxygenRatio =
                given != request.ratios.end() ? given->second : usualOxygenRatio(static_cast<int>(entry.atomicNumber));
        }
    QuantifiedFile quantified{file, &analysis, quantifyAnalysis(request.options, analysis), std::nullopt};
    // Sigmas supplied by the source are used where there are some; otherwise the uncertainty is
    // worked out from the analysis alone.
    if (request.uncertainty)
        quantified.uncertainty = sigmas ? countingUncertainty(request.options, analysis, *sigmas)
                                        : countingUncertainty(request.options, analysis);
    quantified.tiltDeg = asWritten.tiltDeg;
    quantified.takeOffDeg = asWritten.takeOffDeg;
    return quantified;
}

// The fractions take the shape of the intensities, one value for each intensity, and are held in
// memory beside them until written.
MapSummary quantifyMapInMemory(const PixelQuantifier& quantifier, const MapArray& intensities, const fs::path& output,
                               const std::vector<std::string>& lineNames, unsigned threads,
                               const MapProgress& progress, bool plain) {
    MapArray fractions;
    fractions.shape = intensities.shape;
    fractions.values.resize(intensities.values.size());
    const MapSummary summary = quantifyMap(quantifier, intensities.values.data(), fractions.values.data(),
                                           intensities.pixelCount(), threads, progress, plain);
    // Comes before the writing, so a map refused here leaves the output untouched.
    refuseMapWithoutValue(summary, quantifier, intensities.values.data(), "the spectrum image");
    if (mapFormatOf(output) == MapFormat::npy)
        writeNpyMap(output, fractions);
    else
        writeCsvMap(output, fractions, lineNames);
    return summary;
}

// Redraws one row by returning to its start: 30000 of 120000 gives 10 '#', 30 '.' and 25%. A total
// of 0 shows a full bar at 100%. done must not exceed total, or the count of dots turns negative
// and becomes a huge length.
void drawProgress(std::ostream& err, std::size_t done, std::size_t total, const char* unit) {
    const int filled = total ? static_cast<int>(progressBarWidth * done / total) : progressBarWidth;
    err << "\r[" << std::string(static_cast<std::size_t>(filled), '#')
        << std::string(static_cast<std::size_t>(progressBarWidth - filled), '.') << "] "
        << (total ? 100 * done / total : 100) << "% of " << total << " " << unit << std::flush;
}

std::string readFileAt(const fs::path& path) {
    std::error_code error;
    // With the error code, exists does not throw; a path that cannot be examined counts as not
    // found.
    if (!fs::exists(path, error)) throw AnalysisError("File not found: " + path.string());
    return readWholeFile(path, path.string());
}

// A given path is returned as it is, without a search. Otherwise the name is looked for in the
// directory of beside, or in "." when beside has none; then just the file name is returned, so
// messages show no "./" in front.
fs::path instrumentFile(const std::optional<fs::path>& given, const fs::path& beside, const char* name) {
    if (given) return *given;
    const fs::path directory = beside.parent_path().empty() ? fs::path(".") : beside.parent_path();
    const fs::path found = findFile(directory, name);
    return beside.parent_path().empty() ? found.filename() : found;
}

// source may be null. It is not const, since parsing hands it options and file names to keep for
// the run that follows.
int runQuantification(const std::vector<std::string>& arguments, const CommandStreams& streams,
                      AnalysisSource* source) {
    std::ostream& out = streams.out;
    std::ostream& err = streams.err;
    const bool progressBar = streams.progressBar;
    return parseAndRun(
        err, "the map", [&] { return parse(arguments, source); },
        [&](CommandLine& line) {
            // The map's lines must be known before the map is read: a source may choose them.
            if (line.map && line.lines.empty() && source) line.lines = source->mapLinesOf(err);
            return line.map ? runMap(line, err, progressBar, source) : runFiles(line, out, err, source);
        });
}

}  // namespace xq
