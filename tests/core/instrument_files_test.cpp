/*
 * Checks how the operating conditions and the detector layers are read from their small text
 * files. Each test writes its files into its own temporary directory and reads them back; the
 * flags in ConditionForms choose which derived forms of the values are filled in.
 */
#include "core/instrument_files.h"

#include <gtest/gtest.h>

#include "core/checked_math.h"
#include "support/temp_dir.h"

namespace xq {
namespace {

using testing::TempDir;

// The first flag keeps the take-off angle in degrees, the second gives it in radians, and the
// third asks for the voltage in volts. A form not asked for stays 0, as the semiquant and
// microquant checks show.
constexpr ConditionForms zafquantForms{true, true, false};
constexpr ConditionForms semiquantForms{false, true, false};
constexpr ConditionForms microquantForms{false, false, false};
constexpr ConditionForms thinfilmForms{false, true, true};

TEST(InstrumentFiles, ConditionsInEachProgramsForms) {
    TempDir dir;
    dir.write("Cond.dat", "20\r\n0\r\n40\r\n0\r\n");
    const AnalysisConditions zaf = readConditions(dir.path(), zafquantForms);
    EXPECT_EQ(zaf.voltageKv, 20);
    EXPECT_EQ(zaf.tiltDeg, 0);
    EXPECT_EQ(zaf.tiltRad, 0);
    EXPECT_EQ(zaf.takeOffDeg, 40);
    EXPECT_EQ(zaf.takeOffRad, static_cast<float>(40 * 0.0174533));

    const AnalysisConditions semi = readConditions(dir.path(), semiquantForms);
    EXPECT_EQ(semi.takeOffRad, zaf.takeOffRad);
    EXPECT_EQ(semi.takeOffDeg, 0);
    EXPECT_EQ(readConditions(dir.path(), microquantForms).takeOffRad, 0);
}

TEST(InstrumentFiles, ThinFilmVoltageInVolts) {
    EXPECT_EQ(voltageInVolts(29.999f), 29999.0f);
    // From 30 kV a correction applies: 30000 * (30000 * 9.875e-07 + 1) = 30888.75. Just below,
    // 29.999 kV is merely multiplied by 1000.
    EXPECT_EQ(voltageInVolts(30), 30888.75f);
    EXPECT_EQ(voltageInVolts(200), static_cast<float>(200000 * (200000 * 9.875e-07 + 1)));
    TempDir dir;
    dir.write("COND.DAT", "30 0 20 0");
    EXPECT_EQ(readConditions(dir.path(), thinfilmForms).voltageVolts, 30888.75f);
}

TEST(InstrumentFiles, DetectorLayersInCentimetres) {
    // Line ends, blanks and commas separate the values equally well.
    for (const char* text : {"8\r\n0.02\r\n0.1\r\n0.3\r\n", "8 0.02 0.1 0.3", "8,0.02,0.1,0.3\r\n"}) {
        TempDir dir;
        dir.write("spt.dat", text);
        const DetectorLayers layers = readDetectorLayers(dir.path());
        EXPECT_EQ(layers.windowThickness, static_cast<float>(8 * 0.0001)) << text;
        // The float 0.02f is multiplied in double and then rounded; the exact comparison depends
        // on that order.
        EXPECT_EQ(layers.goldLayerThickness, static_cast<float>(0.02f * 0.0001)) << text;
        EXPECT_EQ(layers.deadLayerThickness, static_cast<float>(0.1f * 0.0001)) << text;
        EXPECT_EQ(layers.crystalThickness, 0.3f) << text;
    }
}

TEST(InstrumentFiles, MissingOrShortFilesAreNamedErrors) {
    TempDir dir;
    EXPECT_THROW(readDetectorLayers(dir.path()), AnalysisError);
    dir.write("Cond.dat", "20\r\n0\r\n40\r\n");
    try {
        readConditions(dir.path(), zafquantForms);
        FAIL();
    } catch (const AnalysisError& error) {
        EXPECT_STREQ(error.what(), "Cond.dat: read past the end (3 of 4 values)");
    }
    dir.write("spt.dat", "eight\r\n0\r\n0\r\n0\r\n");
    EXPECT_EQ(readDetectorLayers(dir.path()).windowThickness, 0) << "text reads as 0";
}

}  // namespace
}  // namespace xq
