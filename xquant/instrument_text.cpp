// Cond.dat and spt.dat read from bytes in memory, value for value as the programs read the files.
#include <array>

#include "framework/checked_math.h"
#include "framework/instrument_files.h"
#include "framework/text_record.h"
#include "xquant/method_settings.h"
#include "xquant/xquant.h"

namespace xq {

namespace {

constexpr int valueCount = 4;
constexpr double micrometresToCm = 0.0001;
constexpr double degreesToRad = 0.0174533;

std::array<float, valueCount> fourValues(const std::string& label, const std::string& bytes) {
    RecordReader reader(label, bytes);
    std::array<float, valueCount> values{};
    for (int i = 0; i < valueCount; ++i) {
        if (reader.atEnd())
            throw AnalysisError(label + ": read past the end (" + std::to_string(i) + " of " +
                                std::to_string(valueCount) + " values)");
        values[static_cast<std::size_t>(i)] = reader.readNumber();
    }
    return values;
}

float toRadians(float degrees) { return storeFloat(degrees * degreesToRad, "an angle in radians"); }

}  // namespace

DetectorLayers readDetectorText(const std::string& label, const std::string& bytes) {
    const auto values = fourValues(label, bytes);
    const auto toCm = [](float micrometres) {
        return storeFloat(micrometres * micrometresToCm, "a layer thickness");
    };
    return {toCm(values[0]), toCm(values[1]), toCm(values[2]), values[3]};
}

AnalysisConditions readConditionsText(const std::string& label, const std::string& bytes, Method method) {
    const ConditionForms forms = conditionFormsOf(method);
    const auto values = fourValues(label, bytes);
    AnalysisConditions conditions;
    conditions.voltageKv = values[0];
    if (forms.keepsVolts) conditions.voltageVolts = voltageInVolts(values[0]);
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
