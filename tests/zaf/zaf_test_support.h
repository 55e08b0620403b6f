// Shared fixtures of the zaf tests: the example detector, the reference conditions and a few
// analysed lines.
#pragma once

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "core/records.h"

namespace xq::zaftest {

/// 8 um window, 0.02 um gold, 0.1 um dead layer, 0.3 cm crystal.
inline DetectorLayers exampleDetector() { return {8 * 0.0001f, 0.02f * 0.0001f, 0.1f * 0.0001f, 0.3f}; }

inline AnalysisConditions conditionsAt(float voltageKv, float tiltDeg = 0, float takeOffDeg = 40) {
    AnalysisConditions c;
    c.voltageKv = voltageKv;
    c.tiltDeg = tiltDeg;
    c.tiltRad = static_cast<float>(tiltDeg * 0.0174533);
    c.takeOffDeg = takeOffDeg;
    c.takeOffRad = static_cast<float>(takeOffDeg * 0.0174533);
    return c;
}

/// 20 kV, tilt 0, take-off 40 degrees.
inline const AnalysisConditions reference = conditionsAt(20);

struct Analysed {
    const char* symbol;
    float z;
    const char* line;
    float code;
    float intensity;
};

inline ElementTable tableOf(const std::vector<Analysed>& elements) {
    ElementTable table;
    for (const Analysed& e : elements) {
        ElementEntry& entry = table[++table.elementCount];
        entry.symbol = e.symbol;
        entry.atomicNumber = e.z;
        entry.lineName = e.line;
        entry.lineCode = e.code;
        entry.intensity = e.intensity;
    }
    return table;
}

inline ElementEntry entryOf(const Analysed& e) { return tableOf({e})[1]; }

inline const Analysed siK{"SI", 14, "K  ", 1, 300};
inline const Analysed feK{"FE", 26, "K  ", 1, 1000};
inline const Analysed niK{"NI", 28, "K  ", 1, 500};
inline const Analysed agL{"AG", 47, "L  ", 2, 200};
inline const Analysed auM{"AU", 79, "M  ", 3, 150};
inline const Analysed caL{"CA", 20, "L  ", 2, 100};

inline void expectRelative(double want, double got, double tolerance, const std::string& label) {
    EXPECT_NEAR(got / want, 1.0, tolerance) << label << ": want " << want << " got " << got;
}

/// The message of the AnalysisError that f throws, or "no error".
template <typename F>
std::string errorOf(F&& f) {
    try {
        f();
    } catch (const std::exception& error) {
        return error.what();
    }
    return "no error";
}

}  // namespace xq::zaftest
