/*
 * Turns the four numbers of spt.dat or Cond.dat into the detector layers or the analysis
 * conditions. Each way in, from a directory, from bytes or from values, narrows to the next, so
 * unit conversion happens in one place whatever the source. The forms passed in decide which
 * versions of voltage and angle are filled.
 */
#include "core/instrument_files.h"

#include <array>
#include <utility>
#include <string>

#include "core/checked_math.h"
#include "core/file_access.h"
#include "core/text_record.h"

namespace xq {

namespace fs = std::filesystem;

namespace {

constexpr int valueCount = 4;
constexpr double micrometresToCm = 0.0001;
constexpr double degreesToRad = 0.0174533;

std::array<float, valueCount> readFourValues(const std::string& label, const std::string& bytes) {
    RecordReader reader(label, bytes);
    std::array<float, valueCount> values{};
    for (int i = 0; i < valueCount; ++i) {
        // Asked before each value, so a short file is reported with the count already read; text
        // after the fourth value is not looked at.
        if (reader.atEnd())
            throw AnalysisError(label + ": read past the end (" + std::to_string(i) + " of " +
                                std::to_string(valueCount) + " values)");
        values[static_cast<std::size_t>(i)] = reader.readNumber();
    }
    return values;
}

float toRadians(float degrees) { return storeFloat(degrees * degreesToRad, "an angle in radians"); }

/// The file `name` of `directory`, found ignoring case, with the name it has there.
std::pair<std::string, std::string> fileOf(const fs::path& directory, const char* name) {
    // The label is the name found on disk, so messages show the file's own spelling.
    const fs::path path = findFile(directory, name);
    const std::string label = path.filename().string();
    return {label, readWholeFile(path, label)};
}

}  // namespace

DetectorLayers readDetectorLayers(const fs::path& directory) {
    const auto [label, bytes] = fileOf(directory, "spt.dat");
    return detectorLayersFromText(label, bytes);
}

AnalysisConditions readConditions(const fs::path& directory, const ConditionForms& forms) {
    const auto [label, bytes] = fileOf(directory, "Cond.dat");
    return conditionsFromText(label, bytes, forms);
}

DetectorLayers detectorLayersFromText(const std::string& label, const std::string& bytes) {
    return detectorLayersFromValues(readFourValues(label, bytes));
}

DetectorLayers detectorLayersFromValues(const std::array<float, 4>& values) {
    const auto toCm = [](float micrometres) { return storeFloat(micrometres * micrometresToCm, "a layer thickness"); };
    // The fourth value is already in cm and passes unchanged; a first value of 8 micrometres
    // becomes 0.0008 cm.
    return {toCm(values[0]), toCm(values[1]), toCm(values[2]), values[3]};
}

float voltageInVolts(float voltageKv) {
    float volts = storeFloat(voltageKv * 1000.0, "the voltage in volts");
    // 20 kV stays 20000 V, while 100 kV gives 100000 * 1.09875 = 109875 V.
    if (volts >= 30000) volts = storeFloat(volts * (volts * 9.875e-07 + 1), "the voltage in volts");
    return volts;
}

AnalysisConditions conditionsFromText(const std::string& label, const std::string& bytes, const ConditionForms& forms) {
    return conditionsFromValues(readFourValues(label, bytes), forms);
}

AnalysisConditions conditionsFromValues(const std::array<float, 4>& values, const ConditionForms& forms) {
    AnalysisConditions conditions;
    conditions.voltageKv = values[0];
    if (forms.keepsVolts) conditions.voltageVolts = voltageInVolts(values[0]);
    // Degrees are kept only together with radians; fields the forms leave out stay at their
    // initial values.
    if (forms.keepsAngles) {
        conditions.tiltRad = toRadians(values[1]);
        conditions.takeOffRad = toRadians(values[2]);
        if (forms.keepsDegrees) {
            conditions.tiltDeg = values[1];
            conditions.takeOffDeg = values[2];
        }
    }
    conditions.spareCondValue = values[3];
    return conditions;
}

}  // namespace xq
