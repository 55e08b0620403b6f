/*
 * Checks the k-ratio predictions of two corrections, zafquant and microquant, against the code
 * they stand for. One test pins which rows are skipped and why, and another the limit of a pure
 * emitter. The rest demand the same numbers as a refinement or correction pass run on a
 * two-element table, with the emitter at index 1, the matrix at index 2 and fractions that add to
 * 1.
 */
#include <gtest/gtest.h>

#include "microquant/quantification.h"
#include "validation/microquant_prediction.h"
#include "validation/zafquant_prediction.h"
#include "zaf/refinement.h"

namespace xq {
namespace {

// Builds a row from the values that vary between cases. The transition is fixed at "a" and the
// measured k-ratio at 0.5, which no check here compares with anything.
MeasuredKRatio row(const char* emitter, const char* family, const char* matrix, float kV, float fraction,
                   float takeOff = 40) {
    MeasuredKRatio r;
    r.emitterSymbol = emitter;
    r.family = family;
    r.transition = "a";
    r.matrixSymbol = matrix;
    r.beamEnergy = kV;
    r.emitterFraction = fraction;
    r.measuredKRatio = 0.5f;
    r.takeOffDeg = takeOff;
    return r;
}

TEST(KRatioPrediction, SkipsWhatTheSuiteCannotAnalyse) {
    const struct {
        MeasuredKRatio row;
        std::string zafquant, microquant;  // skip reasons, "" where evaluated
    } cases[] = {
        {row("Al", "K", "B", 10, 0.55f), matrixUnknown, matrixUnknown},
        {row("B", "K", "Fe", 10, 0.2f), emitterUnknown, emitterUnknown},
        {row("Au", "M", "Cu", 20, 0.4f), "", "no M line in microquant"},
        {row("cr", "K", "C", 10, 0.87f), "", ""},
        {row("Cu", "K", "Au", 8, 0.2f), lineNotExcited, lineNotExcited},
        {row("Au", "L", "Cu", 11, 0.2f), lineNotExcited, lineNotExcited},
    };
    // An empty wanted reason doubles as the expectation that the row is evaluated. The two rows
    // with lineNotExcited sit just under their edges: 8 keV against about 8.98 for Cu K, and 11
    // keV against about 11.92 for Au L3.
    for (const auto& c : cases) {
        const std::string label = c.row.emitterSymbol + " " + c.row.family + " in " + c.row.matrixSymbol;
        const KRatioPrediction z = zafquantPrediction(c.row);
        const KRatioPrediction m = microquantPrediction(c.row);
        EXPECT_EQ(z.evaluated, c.zafquant.empty()) << label;
        EXPECT_EQ(z.skipReason, c.zafquant) << label;
        EXPECT_EQ(m.evaluated, c.microquant.empty()) << label;
        EXPECT_EQ(m.skipReason, c.microquant) << label;
    }
}

TEST(KRatioPrediction, PureEmitterPredictsOne) {
    // A fraction of 1 leaves nothing for the matrix, so the specimen is the pure emitter and the
    // ratio must be 1 although a matrix element is named.
    for (const MeasuredKRatio& r : {row("Fe", "K", "Ni", 20, 1), row("Ag", "L", "Au", 25, 1)}) {
        EXPECT_NEAR(zafquantPrediction(r).kRatio, 1, 1e-6) << r.emitterSymbol;
        EXPECT_NEAR(microquantPrediction(r).kRatio, 1, 1e-6) << r.emitterSymbol;
    }
}

// The prediction is the ratio the refinement's first pass forms when it starts at the known
// composition; the matrix carries a line the beam excites, so that its own factors are defined.
TEST(KRatioPrediction, ZafquantIsTheRefinementsPredictedRatio) {
    const struct {
        MeasuredKRatio row;
        const char* matrixLine;
        float matrixCode;
    } cases[] = {
        {row("Cu", "K", "Au", 30, 0.1983f, 52.5f), "L  ", 2},  // Au L fluoresces Cu K
        {row("Al", "K", "Ni", 15.9f, 0.125f), "K  ", 1},       // strong absorption
        {row("Au", "M", "Cu", 20, 0.4f), "K  ", 1},
        {row("Cu", "L", "Au", 20.8f, 0.492f), "L  ", 2},  // Cu L above its own edge in these fits
    };
    for (const auto& c : cases) {
        ElementTable table;
        table.elementCount = 2;
        table[1] =
            identifiedEntry(c.row.emitterSymbol, lineTextOf(c.row.family), zafquantLineCode(c.row.family));
        table[2] = identifiedEntry(c.row.matrixSymbol, c.matrixLine, c.matrixCode);
        PerElement start{};
        start[1] = c.row.emitterFraction;
        start[2] = 1 - c.row.emitterFraction;
        AnalysisConditions conditions;
        conditions.voltageKv = c.row.beamEnergy;
        conditions.takeOffDeg = c.row.takeOffDeg;
        const zaf::ElementPass first = zaf::refineMassFractions(table, start, conditions).passes[1].elements[1];
        const KRatioPrediction p = zafquantPrediction(c.row);
        // Ends the test with the reason if the row was skipped, since the factors of an
        // unevaluated prediction would mean nothing.
        ASSERT_TRUE(p.evaluated) << p.skipReason;
        // Equality is exact, without a tolerance: the prediction has to reach the same float as
        // the refinement, not merely a close one.
        EXPECT_EQ(p.kRatio, first.calculatedKRatio) << table[1].symbol << " in " << table[2].symbol;
        EXPECT_EQ(p.fFactor, first.fFactor) << table[1].symbol << " in " << table[2].symbol;
    }
}

// The emitter's factors are those a correction pass forms for entry 1 at the known composition.
TEST(KRatioPrediction, MicroquantFactorsAreThoseOfACorrectionPass) {
    const struct {
        MeasuredKRatio row;
        bool fluoresces;
    } cases[] = {
        {row("Cu", "K", "Au", 30, 0.1983f), true},   // Au L lies above the Cu K edge
        {row("Au", "L", "Cu", 30, 0.2012f), false},  // Cu K lies below the Au L3 edge
        {row("Ag", "L", "Cu", 20, 0.4f), true},      // Cu K within 5 keV above the Ag L3 edge
    };
    for (const auto& c : cases) {
        const std::string label = c.row.emitterSymbol + " in " + c.row.matrixSymbol;
        const microquant::ElementConstants emitter = microquant::elementConstantsOf(
            identifiedEntry(c.row.emitterSymbol, lineTextOf(c.row.family), microquantLineCode(c.row.family)),
            microquant::Spectrometer::energyDispersive);
        // microquantMatrixLine sets this flag while it forms the matrix entry for the given
        // emitter. The emitter's constants must therefore exist first, and the flag is handed on
        // to microquantLineFactors below.
        bool fluoresces = false;
        microquant::ElementConstantsTable elements;
        elements.elementCount = 2;
        elements[1] = emitter;
        elements[2] = microquantMatrixLine(c.row, emitter, fluoresces);
        EXPECT_EQ(fluoresces, c.fluoresces) << label;
        const microquant::MassAbsorptionTable mu = microquant::massAbsorptionTable(elements);
        PerElement composition{}, intensities{};
        composition[1] = c.row.emitterFraction;
        composition[2] = 1 - c.row.emitterFraction;
        // microquantLineFactors is given no intensities, so the comparison relies on the pass's
        // factors at a fixed composition not depending on the values chosen here.
        intensities[1] = intensities[2] = 1;
        const microquant::CorrectionPass pass = microquant::correctionPass(elements, mu, intensities, c.row.beamEnergy, composition);
        const MicroquantLineFactors f =
            microquantLineFactors(elements, mu, composition, c.row.beamEnergy, fluoresces);
        EXPECT_EQ(f.stoppingPower, pass.stoppingPower[1]) << label;
        EXPECT_EQ(f.absorptionFactor, pass.absorptionFactor[1]) << label;
        EXPECT_EQ(f.fluorescence, pass.fluorescence[1]) << label;
        // Equality alone would also hold if both sides left fluorescence out. A factor below 1
        // shows that the matrix line's contribution was counted.
        if (c.fluoresces) {
            EXPECT_LT(f.fluorescence, 1.0f) << label;
        }
    }
}

}  // namespace
}  // namespace xq
