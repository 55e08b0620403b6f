#include "framework/run.h"

#include <sys/ioctl.h>
#include <unistd.h>

#include <algorithm>

#include <cmath>
#include <csignal>
#include <iostream>
#include <sstream>
#include <tuple>
#include <vector>

#include "core/checked_math.h"
#include "framework/directory_lock.h"
#include "core/instrument_files.h"
#include "core/measurement_file.h"
#include "framework/result_table.h"
#include "core/text_record.h"

namespace xq {

namespace fs = std::filesystem;

namespace {

bool isOneOf(const std::string& answer, std::initializer_list<const char*> accepted) {
    for (const char* a : accepted)
        if (answer == a) return true;
    return false;
}

bool showsOxideTable(const std::string& modeAnswer, OtherModeShows other) {
    if (isOneOf(modeAnswer, {"E", "e"})) return false;
    if (isOneOf(modeAnswer, {"O", "o"})) return true;
    return other == OtherModeShows::oxideTable;
}

std::string lineOf(const MeasurementFile& measurement, int entry) {
    const std::size_t index = static_cast<std::size_t>(entry - 1);
    if (index < measurement.elementLineNumbers.size())
        return measurement.name + " line " + std::to_string(measurement.elementLineNumbers[index]);
    return measurement.name + " element line " + std::to_string(entry);
}

/// "K, L or M": the line letters a program knows.
std::string knownLines(const LineCodes& codes) {
    std::vector<std::string> names;
    for (const auto& [name, code] : {std::pair{"K", codes.k}, std::pair{"L", codes.l}, std::pair{"M", codes.m}})
        if (code != 0) names.push_back(name);
    std::string text;
    for (std::size_t i = 0; i < names.size(); ++i)
        text += (i == 0 ? "" : i + 1 == names.size() ? " or " : ", ") + names[i];
    return text;
}

/// A number as messages show it: up to six significant digits.
std::string numberText(double value) {
    std::ostringstream text;
    text << value;
    return text.str();
}

constexpr double degreesToRadians = 0.0174533;
constexpr double micrometresPerCm = 10000;

// `spectrum` names the EMSA file whose keywords gave the layers, empty when spt.dat did.
void refuseUnusableDetector(const DetectorLayers& layers, const std::string& spectrum) {
    const std::string source = spectrum.empty() ? "spt.dat" : spectrum;
    const auto named = [&spectrum](const char* value, const char* keyword) {
        return std::string(spectrum.empty() ? value : keyword);
    };
    if (!(layers.crystalThickness > 0))
        throw AnalysisError(source + ": the crystal thickness (" + named("its fourth value", "#TACTLYR") + ") is " +
                            numberText(layers.crystalThickness) + " cm: it must be more than 0");
    const std::tuple<const char*, std::string, float> frontLayers[] = {
        {"window thickness", named("its first value", "#TBEWIND"), layers.windowThickness},
        {"gold layer thickness", named("its second value", "#TAUWIND"), layers.goldLayerThickness},
        {"dead layer thickness", named("its third value", "#TDEADLYR"), layers.deadLayerThickness}};
    for (const auto& [name, where, thickness] : frontLayers)
        if (thickness < 0)
            throw AnalysisError(source + ": the " + name + " (" + where + ") is " +
                                numberText(thickness * micrometresPerCm) +
                                " micrometres: a layer thickness is 0 or more");
}

// `spectrum` names the EMSA file whose keywords gave the conditions, empty when Cond.dat did.
void refuseUnusableTakeOff(const AnalysisConditions& conditions, const std::string& spectrum) {
    // The absorption paths divide by the sine of the angle and the detector's by its cosine; an
    // angle beyond a full turn (400 degrees) has both above 0 but is no take-off angle.
    const double angle = conditions.takeOffRad;
    const double degrees = angle / degreesToRadians;
    if (!(std::sin(angle) > 0 && std::cos(angle) > 0 && degrees > 0 && degrees < 90))
        throw AnalysisError((spectrum.empty() ? std::string("Cond.dat: the take-off angle (its third value)")
                                              : spectrum + ": the take-off angle (#ELEVANGLE)") +
                            " is " + numberText(std::round(degrees * 1e4) / 1e4) +
                            " degrees: it must lie above 0 and below 90 degrees");
}

/// True for a record that reads as an element line of the program: a known symbol and line in
/// their columns and one number alone in the last 15 characters.
bool readsAsElementLine(const std::string& record, const ElementTableForm& form) {
    constexpr std::size_t intensityLength = 15;
    if (record.size() < 6) return false;
    std::string symbol = record.substr(0, 2), line = record.substr(3, 3);
    if (form.upperCase)
        for (std::string* text : {&symbol, &line})
            for (char& c : *text)
                if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    const std::string field = record.size() > intensityLength ? record.substr(record.size() - intensityLength) : record;
    const std::size_t start = field.find_first_not_of(' ');
    return lookUpSymbol(symbol) != 0 && lineCodeOf(line, form.lineCodes) != 0 && start != std::string::npos &&
           decimalPrefixLength(std::string_view(field).substr(start)) == field.size() - start;
}

/// Characters of an element record between its line designation and the last 15 characters,
/// where nothing may stand: an intensity there is not read.
std::string textBeforeIntensity(const std::string& record) {
    constexpr std::size_t fieldsEnd = 6, intensityLength = 15;
    if (record.size() <= fieldsEnd + intensityLength) return "";
    const std::string between = record.substr(fieldsEnd, record.size() - intensityLength - fieldsEnd);
    const std::size_t first = between.find_first_not_of(' ');
    return first == std::string::npos ? "" : between.substr(first, between.find_last_not_of(' ') - first + 1);
}

}  // namespace

void refuseUnusableInput(const MethodDefinition& method, bool readsDetector, const MeasurementFile& measurement,
                         const AnalysisInput& input) {
    const ElementTable& table = input.table;
    // A missing header line makes the first element a header line, silently left out.
    for (std::size_t h = 0; h < measurement.headerRecords.size(); ++h)
        if (readsAsElementLine(measurement.headerRecords[h], method.tableForm))
            throw AnalysisError(measurement.name + " line " + std::to_string(measurement.headerLineNumbers[h]) +
                                " reads as an element line (\"" + shownInMessage(measurement.headerRecords[h]) +
                                "\"): a measurement file needs five header lines before its element lines");
    if (table.elementCount == 0)
        throw AnalysisError(measurement.name + " holds no element lines after its five header lines");
    const auto isBlank = [&measurement](int entry) {
        const std::size_t index = static_cast<std::size_t>(entry - 1);
        return index < measurement.elementRecords.size() &&
               measurement.elementRecords[index].find_first_not_of(' ') == std::string::npos;
    };
    for (int i = 1; i <= table.elementCount; ++i) {
        if (!isBlank(i)) continue;
        bool atEnd = true;
        for (int j = i + 1; j <= table.elementCount; ++j) atEnd = atEnd && isBlank(j);
        throw AnalysisError(lineOf(measurement, i) + " is blank: every line after the header must hold an element (" +
                            (atEnd ? "remove blank lines at the end of the file)" : "remove the blank line)"));
    }
    for (int i = 1; i <= table.elementCount; ++i) {
        const ElementEntry& entry = table[i];
        const std::string symbol = shownInMessage(entry.symbol);
        if (entry.atomicNumber == 0)
            throw AnalysisError(lineOf(measurement, i) + ": \"" + symbol +
                                "\" is not an element symbol the program knows (symbols are upper case, "
                                "C to BI and U, without noble gases)");
        if (entry.lineCode == 0)
            throw AnalysisError(lineOf(measurement, i) + ": the line \"" + shownInMessage(entry.lineName) + "\" of " +
                                symbol + " is not one the program analyses (" +
                                knownLines(method.tableForm.lineCodes) + " followed by two blanks)");
        const std::size_t index = static_cast<std::size_t>(i - 1);
        if (index < measurement.elementRecords.size())
            if (const std::string stray = textBeforeIntensity(measurement.elementRecords[index]); !stray.empty())
                throw AnalysisError(lineOf(measurement, i) + ": the intensity must stand alone, right-aligned in the "
                                    "last 15 characters of the line (found \"" + shownInMessage(stray) +
                                    "\" in front of them)");
    }
    for (int i = 1; i <= table.elementCount; ++i) {
        const ElementEntry& entry = table[i];
        if (entry.intensity < 0)
            throw AnalysisError(lineOf(measurement, i) + ": the intensity of " + entry.symbol + " is negative (" +
                                numberText(entry.intensity) + "): a measured intensity is 0 or more");
        // Larger intensities would run into the next column of the tables and the report.
        if (entry.intensity >= largestListedIntensity)
            throw AnalysisError(lineOf(measurement, i) + ": the intensity of " + entry.symbol + " (" +
                                numberText(entry.intensity) + ") is too large: intensities below " +
                                std::to_string(static_cast<long>(largestListedIntensity)) + " can be listed");
    }
    if (method.refusesAllZeroIntensities) {
        bool anyIntensity = false;
        for (int i = 1; i <= table.elementCount; ++i) anyIntensity = anyIntensity || table[i].intensity != 0;
        if (!anyIntensity) throw AnalysisError(measurement.name + ": every intensity is 0, so nothing can be quantified");
    }
    if (readsDetector) refuseUnusableDetector(input.layers, measurement.layersSpectrum);
    if (method.conditionForms.keepsAngles) refuseUnusableTakeOff(input.conditions, measurement.conditionsSpectrum);
    method.checkInput(input);
}

void refuseUnusableInput(const ProgramSettings& settings, const MeasurementFile& measurement,
                         const AnalysisInput& input) {
    refuseUnusableInput(*settings.method, settings.detectorReading != DetectorReading::never, measurement, input);
}

void runAnalysis(const ProgramSettings& settings, RunEnvironment& environment) {
    Console& console = environment.console;
    const fs::path& directory = environment.directory;
    const DirectoryLock lock(directory);

    DetectorLayers layers;
    if (settings.detectorReading == DetectorReading::beforeTitle) layers = readDetectorLayers(directory);

    console.clear();
    console.writeAt(5, settings.titleColumn, settings.screenTitle);
    const std::string baseName = typedAnswer(console.ask(9, 22, "File name (without *.dat) : "));
    const MeasurementFile measurement = preprocess(directory, baseName);

    if (settings.detectorReading == DetectorReading::afterPreprocessing) layers = readDetectorLayers(directory);

    std::string spectrometerAnswer;
    if (settings.asksSpectrometer) {
        const std::string prompt = "Spectrometer type (EDS/WDS) : ";
        const int answerColumn = 20 + static_cast<int>(prompt.size());
        for (std::string typed;;) {
            // A refused answer is wiped before the question is asked again in the same place.
            if (!typed.empty()) console.writeAt(13, answerColumn, std::string(typed.size(), ' '));
            typed = console.ask(13, 20, prompt);
            spectrometerAnswer = typedAnswer(typed);
            if (isOneOf(spectrometerAnswer, {"E", "e", "W", "w"})) break;
        }
    }

    const AnalysisConditions conditions = readConditions(directory, settings.method->conditionForms);
    const int elementCount = countEntries(directory / workFileNames[1]);

    const std::string modeAnswer =
        typedAnswer(console.ask(settings.modePosition.row, settings.modePosition.column, settings.modePrompt));
    const bool oxideMode = isOneOf(modeAnswer, {"O", "o"});

    ElementTable table = readElementTable(directory, elementCount, settings.method->tableForm, measurement);
    const AnalysisInput input{table, conditions, layers, spectrometerAnswer};
    refuseUnusableInput(settings, measurement, input);
    if (oxideMode)
        askOxygenRatios(console, table, settings.ratioHeadingPerEntry);
    else if (settings.clearsBeforeElementMode)
        console.clear();

    ResultRows rows = settings.method->compute(input).rows;
    deriveShares(table, rows);
    const bool oxideTable = showsOxideTable(modeAnswer, settings.screenForOtherMode);
    showResultTable(console, oxideTable ? settings.oxideTable : settings.elementTable, table, rows);

    const std::string hardCopy = typedAnswer(
        console.ask(settings.hardCopyPosition.row, settings.hardCopyPosition.column, "Hard copy (y/n): "));
    if (!isOneOf(hardCopy, {"N", "n"})) {
        console.clear();
        const std::string sampleName = console.ask(settings.sampleNamePosition.row,
                                                   settings.sampleNamePosition.column, "Please type sample name: ");
        const bool oxideReport = showsOxideTable(modeAnswer, settings.reportForOtherMode);
        environment.printer.print(
            composeReport(settings.report, oxideReport, sampleName, conditions, table, rows, environment.clock));
    }

    deleteWorkFiles(directory);
    console.clear();
    console.finish();
}

namespace {
bool outputIsTerminal = false;

extern "C" void restoreTerminalAndStop(int signalNumber) {
    if (outputIsTerminal) {
        const ssize_t ignored = ::write(STDOUT_FILENO, terminalReset, 4);
        (void)ignored;
    }
    std::signal(signalNumber, SIG_DFL);
    std::raise(signalNumber);
}
}  // namespace

namespace {

/// Refuses a terminal too small for the screen: its rows would wrap or scroll the table away.
void refuseSmallTerminal(const ProgramSettings& settings) {
    winsize size{};
    if (::ioctl(STDOUT_FILENO, TIOCGWINSZ, &size) != 0 || size.ws_col == 0 || size.ws_row == 0) return;
    const int rowsNeeded = std::max({settings.hardCopyPosition.row, settings.sampleNamePosition.row,
                                     settings.modePosition.row, lastResultTableRow()});
    if (size.ws_col < screenColumns || size.ws_row < rowsNeeded)
        throw AnalysisError("The terminal has " + std::to_string(size.ws_col) + " columns and " +
                            std::to_string(size.ws_row) + " rows: " + settings.programName +
                            " needs at least " + std::to_string(screenColumns) + " columns and " +
                            std::to_string(rowsNeeded) + " rows (enlarge the window)");
}

}  // namespace

int runProgram(const ProgramSettings& settings) {
    outputIsTerminal = ::isatty(STDOUT_FILENO) == 1;
    if (outputIsTerminal) {
        try {
            refuseSmallTerminal(settings);
        } catch (const AnalysisError& error) {
            std::cerr << settings.programName << ": " << error.what() << std::endl;
            return 1;
        }
    }
    for (const int signalNumber : {SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGABRT, SIGSEGV, SIGBUS, SIGFPE}) std::signal(signalNumber, restoreTerminalAndStop);
    // A printer pipe or screen pipe whose reader has gone is a write error with a message, not a silent end.
    std::signal(SIGPIPE, SIG_IGN);

    StreamConsole console(std::cin, std::cout, outputIsTerminal, ::isatty(STDIN_FILENO) == 1);
    FilePrinter printer(fs::path("printer.prn"));
    RunEnvironment environment{console, printer, fs::path(".")};
    try {
        runAnalysis(settings, environment);
        return 0;
    } catch (const AnalysisError& error) {
        console.endOnError();
        std::cerr << settings.programName << ": " << error.what() << std::endl;
        return 1;
    } catch (const std::exception& error) {
        console.endOnError();
        std::cerr << settings.programName << ": " << error.what() << std::endl;
        return 1;
    }
}

}  // namespace xq
