/*
 * Goes through a loaded analysis before anything is computed and throws at the first item the
 * method cannot use. The order is part of the behaviour: mistaken header lines, an empty table and
 * blank lines come first, then symbols and lines, then intensities, and last the instrument values
 * and the method's own checks, so that later steps can lean on earlier ones. Messages point to the
 * line of the measurement file, or to the file or spectrum that supplied the value.
 */
#include "core/input_refusals.h"

#include <cmath>
#include <sstream>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "core/checked_math.h"
#include "core/text.h"
#include "core/text_record.h"

namespace xq {

namespace {

/// "K, L or M": the line letters a program knows.
std::string knownLines(const LineCodes& codes) {
    std::vector<std::string> names;
    // A code of 0 means the program has no such line, so its letter is left out.
    for (const auto& [name, code] : {std::pair{"K", codes.k}, std::pair{"L", codes.l}, std::pair{"M", codes.m}})
        if (code != 0) names.push_back(name);
    std::string text;
    // K, L and M give "K, L or M"; K and L alone give "K or L".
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

// Has to equal the factor conditionsFromValues applies through toRadians, or the degrees in the
// message would differ from those given.
constexpr double degreesToRadians = 0.0174533;
constexpr double micrometresPerCm = 10000;

// `spectrum` names the EMSA file whose keywords gave the layers, empty when spt.dat did.
void refuseUnusableDetector(const DetectorLayers& layers, const std::string& spectrum) {
    const std::string source = spectrum.empty() ? "spt.dat" : spectrum;
    const auto named = [&spectrum](const char* value, const char* keyword) {
        return std::string(spectrum.empty() ? value : keyword);
    };
    // Negating the comparison refuses NaN as well as 0 and negative values.
    if (!(layers.crystalThickness > 0))
        throw AnalysisError(source + ": the crystal thickness (" + named("its fourth value", "#TACTLYR") + ") is " +
                            numberText(layers.crystalThickness) + " cm: it must be more than 0");
    const std::tuple<const char*, std::string, float> frontLayers[] = {
        {"window thickness", named("its first value", "#TBEWIND"), layers.windowThickness},
        {"gold layer thickness", named("its second value", "#TAUWIND"), layers.goldLayerThickness},
        {"dead layer thickness", named("its third value", "#TDEADLYR"), layers.deadLayerThickness}};
    // These are held in cm and shown in micrometres: -0.0008 is reported as -8. A thickness of 0
    // passes.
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
    // The sine and cosine are tested besides the degrees because of rounding at the edge: 90
    // degrees is held as about 1.570797, just past a quarter turn, so its cosine is below 0 and it
    // is refused even if the division gives a hair under 90. The negation refuses NaN too.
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
    // In a record of 15 characters or fewer the whole record is the field, so the symbol stands
    // where the number is looked for.
    const std::string field = record.size() > intensityLength ? record.substr(record.size() - intensityLength) : record;
    const std::size_t start = field.find_first_not_of(' ');
    // The number must run to the end of the field: "12.5" passes, but "12.5 x" or a trailing blank
    // does not.
    return lookUpSymbol(symbol) != 0 && lineCodeOf(line, form.lineCodes) != 0 && start != std::string::npos &&
           decimalPrefixLength(std::string_view(field).substr(start)) == field.size() - start;
}

/// Characters of an element record between its line designation and the last 15 characters,
/// where nothing may stand: an intensity there is not read.
std::string textBeforeIntensity(const std::string& record) {
    constexpr std::size_t fieldsEnd = 6, intensityLength = 15;
    // A 30-character record is searched at offsets 6 to 14, between the line designation and the
    // intensity at 15 to 29; up to 21 characters there is no gap.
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
    // Asked after the header check: where a header line is missing and the file has one element
    // line, that line was taken for a header and the count is 0 too. The earlier message then
    // names the real cause.
    if (table.elementCount == 0)
        throw AnalysisError(measurement.name + " holds no element lines after its five header lines");
    // Entries count from 1, records from 0. An entry without a record is not blank; one whose
    // record is empty or holds only spaces is.
    const auto isBlank = [&measurement](int entry) {
        const std::size_t index = static_cast<std::size_t>(entry - 1);
        return index < measurement.elementRecords.size() &&
               measurement.elementRecords[index].find_first_not_of(' ') == std::string::npos;
    };
    for (int i = 1; i <= table.elementCount; ++i) {
        if (!isBlank(i)) continue;
        // Only the advice depends on this: blank entries 3 and 4 of 4 are called the end of the
        // file, while a blank 3 before a filled 4 is to be removed singly.
        bool atEnd = true;
        for (int j = i + 1; j <= table.elementCount; ++j) atEnd = atEnd && isBlank(j);
        throw AnalysisError(elementLineLabel(measurement, i) + " is blank: every line after the header must hold an element (" +
                            (atEnd ? "remove blank lines at the end of the file)" : "remove the blank line)"));
    }
    for (int i = 1; i <= table.elementCount; ++i) {
        const ElementEntry& entry = table[i];
        const std::string symbol = shownInMessage(entry.symbol);
        if (entry.atomicNumber == 0)
            throw AnalysisError(elementLineLabel(measurement, i) + ": \"" + symbol +
                                "\" is not an element symbol the program knows (symbols are upper case, "
                                "C to BI and U, without noble gases)");
        if (entry.lineCode == 0)
            throw AnalysisError(elementLineLabel(measurement, i) + ": the line \"" + shownInMessage(entry.lineName) + "\" of " +
                                symbol + " is not one the program analyses (" +
                                knownLines(method.tableForm.lineCodes) + " followed by two blanks)");
        const std::size_t index = static_cast<std::size_t>(i - 1);
        if (index < measurement.elementRecords.size())
            if (const std::string stray = textBeforeIntensity(measurement.elementRecords[index]); !stray.empty())
                throw AnalysisError(elementLineLabel(measurement, i) + ": the intensity must stand alone, right-aligned in the "
                                    "last 15 characters of the line (found \"" + shownInMessage(stray) +
                                    "\" in front of them)");
    }
    // A pass of its own, so an unknown symbol on a later line is reported before a bad intensity
    // on an earlier one.
    for (int i = 1; i <= table.elementCount; ++i) {
        const ElementEntry& entry = table[i];
        if (entry.intensity < 0)
            throw AnalysisError(elementLineLabel(measurement, i) + ": the intensity of " + entry.symbol + " is negative (" +
                                numberText(entry.intensity) + "): a measured intensity is 0 or more");
        // Larger intensities would run into the next column of the tables and the report.
        if (entry.intensity >= largestListedIntensity)
            throw AnalysisError(elementLineLabel(measurement, i) + ": the intensity of " + entry.symbol + " (" +
                                numberText(entry.intensity) + ") is too large: intensities below " +
                                std::to_string(static_cast<long>(largestListedIntensity)) + " can be listed");
    }
    if (method.refusesAllZeroIntensities) {
        bool anyIntensity = false;
        for (int i = 1; i <= table.elementCount; ++i) anyIntensity = anyIntensity || table[i].intensity != 0;
        if (!anyIntensity) throw AnalysisError(measurement.name + ": every intensity is 0, so nothing can be quantified");
    }
    if (readsDetector) refuseUnusableDetector(input.layers, measurement.layersSpectrum);
    // Without keepsAngles conditionsFromValues never sets the radians, so there is no angle to
    // judge.
    if (method.conditionForms.keepsAngles) refuseUnusableTakeOff(input.conditions, measurement.conditionsSpectrum);
    // Comes last, so the method's checks meet a table that has entries and whose symbols and lines
    // are all known.
    method.checkInput(input);
}

}  // namespace xq
