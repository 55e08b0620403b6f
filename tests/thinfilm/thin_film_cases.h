// Element tables, detector and conditions shared by the thin-film tests and benchmark.
#pragma once

#include <initializer_list>

#include "core/records.h"

namespace xq::thinfilmtest {

struct Element {
    const char* symbol;
    float z;
    float lineCode;
    float intensity;
};

inline ElementTable tableOf(std::initializer_list<Element> elements) {
    ElementTable table;
    for (const Element& e : elements) {
        ElementEntry& entry = table[++table.elementCount];
        entry.symbol = e.symbol;
        entry.atomicNumber = e.z;
        entry.lineCode = e.lineCode;
        entry.intensity = e.intensity;
    }
    return table;
}

/// Example detector as read from spt.dat values 8, 0.02, 0.1, 0.3.
inline DetectorLayers exampleDetector() {
    return {static_cast<float>(8 * 0.0001), static_cast<float>(0.02 * 0.0001),
            static_cast<float>(0.1 * 0.0001), 0.3f};
}

/// Beam of voltageVolts, seen at a 20 degree take-off angle.
inline AnalysisConditions conditionsAt(float voltageVolts) {
    AnalysisConditions conditions;
    conditions.voltageVolts = voltageVolts;
    conditions.takeOffRad = static_cast<float>(20 * 0.0174533);
    return conditions;
}

inline constexpr float volts20kV = 20000;
inline constexpr float volts200kV = 239500;  // 200 kV after the high-voltage correction

}  // namespace xq::thinfilmtest
