// Element entries and small specimens shared by the microquant tests.
#pragma once

#include <gtest/gtest.h>

#include <cmath>
#include <initializer_list>
#include <string>

#include "core/records.h"
#include "microquant/eds_wds.h"

namespace xq::microquant::testing {

inline constexpr Spectrometer eds = Spectrometer::energyDispersive;
inline constexpr Spectrometer wds = Spectrometer::wavelengthDispersive;

// Both codes are exact as floats, so entry() can compare them with ==.
inline constexpr float kLine = 1;
inline constexpr float lLine = 3;

inline ElementEntry entry(const std::string& symbol, float z, float lineCode, float intensity = 1000) {
    ElementEntry e;
    e.symbol = symbol;
    e.atomicNumber = z;
    // Any code other than 1 and 3 becomes an M line, which is how tests build a line without
    // constants. Names are padded to three characters.
    e.lineName = lineCode == kLine ? "K  " : lineCode == lLine ? "L  " : "M  ";
    e.lineCode = lineCode;
    e.intensity = intensity;
    return e;
}

inline ElementTable tableOf(std::initializer_list<ElementEntry> entries) {
    ElementTable table;
    // Incrementing first puts the first entry at index 1. The list must fit within maxElements.
    for (const ElementEntry& e : entries) table[++table.elementCount] = e;
    return table;
}

// Conditions other than the voltage keep their defaults.
inline AnalysisConditions beamAt(float kv) {
    AnalysisConditions conditions;
    conditions.voltageKv = kv;
    return conditions;
}

/// got within a relative tolerance of want, printing both on failure.
inline void expectRelative(double want, double got, double tolerance, const std::string& label) {
    // Dividing by want handles negative values too but needs want to differ from 0. A NaN fails,
    // since it compares false.
    EXPECT_LE(std::fabs(got / want - 1.0), tolerance) << label << ": want " << want << " got " << got;
}

}  // namespace xq::microquant::testing
