/*
 * Runs zafquant's correction factors once, at a composition already known, instead of iterating
 * towards one. The row becomes a two-entry specimen table plus a one-entry table of the pure
 * emitter, which supplies the line data and the reference fluorescence factor. Unknown elements,
 * families and unexcited lines return early with a reason, and an AnalysisError from the
 * calculation becomes one as well.
 */
#include "validation/zafquant_prediction.h"

#include <cstddef>

#include "core/checked_math.h"
#include "zaf/fluorescence.h"
#include "zaf/refinement.h"
#include "zaf/za_factors.h"

namespace xq {

using namespace zaf;

float zafquantLineCode(const std::string& family) {
    if (family == "K") return 1;
    if (family == "L") return 2;
    if (family == "M") return 3;
    return 0;
}

KRatioPrediction zafquantPrediction(const MeasuredKRatio& row) {
    const float lineCode = zafquantLineCode(row.family);
    ElementTable specimen;
    specimen.elementCount = 2;
    specimen[1] = identifiedEntry(row.emitterSymbol, lineTextOf(row.family), lineCode);
    // The matrix's own line does not enter the emitter's factors.
    specimen[2] = identifiedEntry(row.matrixSymbol, "K  ", 1);
    // Element checks come before the family check, so a row failing both is reported by its
    // element.
    if (specimen[1].atomicNumber == 0) return skippedPrediction(emitterUnknown);
    if (specimen[2].atomicNumber == 0) return skippedPrediction(matrixUnknown);
    if (lineCode == 0) return skippedPrediction("no " + row.family + " line in zafquant");

    ElementTable pure;
    pure.elementCount = 1;
    pure[1] = specimen[1];

    try {
        const AnalysedLine line = analysedLines(pure)[1];
        if (!(row.beamEnergy > line.edgeEnergy)) return skippedPrediction(lineNotExcited);

        AnalysisConditions conditions;
        conditions.voltageKv = row.beamEnergy;
        conditions.tiltDeg = 0;
        conditions.takeOffDeg = row.takeOffDeg;
        const RefinementGeometry geometry{conditions.voltageKv, geometryFactorOf(conditions)};

        const std::string where = "the predicted k-ratio of " + entryLabel(specimen[1]);
        // Indexed from 1 like the element tables; the braces leave the unused slots at zero.
        PerElement c{};
        c[1] = row.emitterFraction;
        c[2] = storeFloat(1.0 - row.emitterFraction, where);
        const ZaFactors za = atomicNumberAndAbsorptionFactors(1, specimen, c, geometry, line);
        // Needs the specimen absorption found in the step before, so the two calls cannot be
        // swapped.
        const float f = fluorescenceFactor(1, specimen, c, geometry, line, za.specimenAbsorption);

        PerElement wholly{};
        wholly[1] = 1;
        const ZaFactors pureZa = atomicNumberAndAbsorptionFactors(1, pure, wholly, geometry, line);

        KRatioPrediction prediction;
        prediction.evaluated = true;
        // With C 0.5, divisor 1.25 and fluorescence factor 1.02, K is 0.4 x 1.02 = 0.408.
        prediction.kRatio = predictedKRatio(c[1], za.zaDivisor, f, where);
        prediction.ratio = storeFloat(checkedDivide(prediction.kRatio, row.measuredKRatio, where), where);
        prediction.zFactor = za.zFactor;
        prediction.aFactor = za.aFactor;
        prediction.fFactor = f;
        // Reported beside the prediction only; the k-ratio above is already final.
        prediction.pureFFactor =
            fluorescenceFactor(1, pure, wholly, geometry, line, pureZa.specimenAbsorption);
        prediction.overvoltage = storeFloat(checkedDivide(row.beamEnergy, line.edgeEnergy, where), where);
        prediction.lineEnergy = line.lineEnergy;
        return prediction;
    } catch (const AnalysisError& error) {
        return skippedPrediction(std::string("refused by zafquant: ") + error.what());
    }
}

}  // namespace xq
