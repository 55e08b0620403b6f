// S stopping-power factor, f absorption factor, F fluorescence factor (intensities are divided by
// it), chi absorption parameter, eta backscatter coefficient, E0 beam energy, Ec critical energy.
#include "validation/microquant_prediction.h"

#include "core/checked_math.h"
#include "microquant/fluorescence.h"
#include "microquant/quantification.h"
#include "microquant/za_factors.h"

namespace xq {

using namespace microquant;

namespace {

// The factors of the prediction do not depend on the spectrometer; its efficiency cancels.
constexpr Spectrometer anySpectrometer = Spectrometer::energyDispersive;
constexpr double fluorescenceWindow = 5;  // keV above the emitter's edge

// The single entry goes into slot 1, where microquantLineFactors expects the emitter.
ElementConstantsTable constantsTable(const ElementConstants& first) {
    ElementConstantsTable table;
    table.elementCount = 1;
    table[1] = first;
    return table;
}

}  // namespace

// The 0 for other families, such as M, is no line code: microquantPrediction turns it into a
// skipped row.
float microquantLineCode(const std::string& family) {
    if (family == "K") return 1;
    if (family == "L") return 3;
    return 0;
}

// The factors are those of the line of element 1, in a specimen with mass fractions c; the other
// elements count through chi, the averages and the backscatter. Without fluorescence that factor
// keeps its default.
MicroquantLineFactors microquantLineFactors(const ElementConstantsTable& elements,
                                            const MassAbsorptionTable& mu, const PerElement& c,
                                            float beamEnergy, bool withFluorescence) {
    const PerElement chi = absorptionParameters(elements, mu, c);
    const SpecimenAverages averages = specimenAverages(elements, c);
    MicroquantLineFactors factors;
    factors.stoppingPower = stoppingPowerFactor(beamEnergy, elements[1], averages);
    PerElement eta{};
    // The mean below weighs every element's eta, so all of them have to be filled first.
    for (int j = 1; j <= elements.elementCount; ++j) eta[j] = backscatterCoefficient(beamEnergy, elements[j]);
    const float meanEta = meanBackscatterCoefficient(elements, c, eta);
    factors.absorptionFactor =
        depthAbsorptionFactor(beamEnergy, elements[1], chi[1], averages, meanEta).absorptionFactor;
    if (withFluorescence) factors.fluorescence = fluorescenceFactor(1, elements, mu, c, chi, beamEnergy);
    return factors;
}

// Chooses the matrix line that enters the specimen table. K is tried before L, and the first line
// that is both excited by the beam and in the window above the emitter's edge wins. If neither
// qualifies, the K constants are returned with fluoresces false, since the matrix still takes part
// in stopping and absorption.
ElementConstants microquantMatrixLine(const MeasuredKRatio& row, const ElementConstants& emitter,
                                      bool& fluoresces) {
    const double edge = emitter.criticalEnergy;
    fluoresces = false;
    struct MatrixLine {
        const char* text;
        float code;
    };
    ElementConstants kLine;
    for (const MatrixLine line : {MatrixLine{"K  ", 1}, MatrixLine{"L  ", 3}}) {
        const ElementConstants candidate =
            elementConstantsOf(identifiedEntry(row.matrixSymbol, line.text, line.code), anySpectrometer);
        if (line.code == 1) kLine = candidate;
        const bool excited = row.beamEnergy > candidate.criticalEnergy;
        // The line must lie at or above the emitter's edge, by no more than the window. For an
        // edge of 7 keV, a line of 8 keV qualifies, while one of 13 keV does not, as 13 - 5 = 8
        // exceeds 7.
        const bool inWindow =
            edge <= candidate.lineEnergy && candidate.lineEnergy - fluorescenceWindow <= edge;
        if (excited && inWindow) {
            fluoresces = true;
            return candidate;
        }
    }
    return kLine;
}

// The symbols are checked before the family, so a row with an unknown element and an unsupported
// line is reported for the element. This works because the symbol lookup does not use the line
// code.
KRatioPrediction microquantPrediction(const MeasuredKRatio& row) {
    const float lineCode = microquantLineCode(row.family);
    const ElementEntry emitterEntry = identifiedEntry(row.emitterSymbol, lineTextOf(row.family), lineCode);
    if (emitterEntry.atomicNumber == 0) return skippedPrediction(emitterUnknown);
    // Only the atomic number is read here, so the K line is a placeholder.
    if (identifiedEntry(row.matrixSymbol, "K  ", 1).atomicNumber == 0)
        return skippedPrediction(matrixUnknown);
    if (lineCode == 0) return skippedPrediction("no " + row.family + " line in microquant");

    try {
        const ElementConstants emitter = elementConstantsOf(emitterEntry, anySpectrometer);
        // Equality counts as not excited, and the negated form also skips a NaN energy.
        if (!(row.beamEnergy > emitter.criticalEnergy)) return skippedPrediction(lineNotExcited);
        bool fluoresces = false;
        ElementConstantsTable specimen = constantsTable(emitter);
        specimen.elementCount = 2;
        // The emitter stays in entry 1 and the matrix takes entry 2; the slots of c below follow
        // the same order.
        specimen[2] = microquantMatrixLine(row, emitter, fluoresces);
        const ElementConstantsTable pure = constantsTable(emitter);

        const std::string where = "the predicted k-ratio of " + emitter.lineLabel;
        PerElement c{};
        c[1] = row.emitterFraction;
        // The matrix is taken by difference, so an emitter fraction of 0.25 leaves 0.75 and the
        // two sum to 1 up to rounding.
        c[2] = storeFloat(1.0 - row.emitterFraction, where);
        PerElement wholly{};
        wholly[1] = 1;
        const MicroquantLineFactors inSpecimen =
            microquantLineFactors(specimen, massAbsorptionTable(specimen), c, row.beamEnergy, fluoresces);
        // The pure emitter is the reference, calculated at the same beam energy with a mass
        // fraction of 1 and no fluorescence.
        const MicroquantLineFactors inPure =
            microquantLineFactors(pure, massAbsorptionTable(pure), wholly, row.beamEnergy, false);

        KRatioPrediction prediction;
        prediction.evaluated = true;
        prediction.zFactor =
            storeFloat(checkedDivide(inSpecimen.stoppingPower, inPure.stoppingPower, where), where);
        prediction.aFactor =
            storeFloat(checkedDivide(inSpecimen.absorptionFactor, inPure.absorptionFactor, where), where);
        // Intensities are divided by F, so the intensity factor is its reciprocal. The pure
        // emitter contributes no divisor, as its fluorescence was not calculated.
        prediction.fFactor = storeFloat(checkedDivide(1, inSpecimen.fluorescence, where), where);
        // Uses the stored, rounded factors, so the reported values multiply to the reported
        // k-ratio up to rounding. A fraction of 0.5 with factors 1.1, 0.9 and 1 gives 0.495;
        // against a measured 0.5 the ratio below is 0.99.
        prediction.kRatio = storeFloat(
            static_cast<double>(c[1]) * prediction.zFactor * prediction.aFactor * prediction.fFactor, where);
        prediction.ratio = storeFloat(checkedDivide(prediction.kRatio, row.measuredKRatio, where), where);
        prediction.overvoltage =
            storeFloat(checkedDivide(row.beamEnergy, emitter.criticalEnergy, where), where);
        prediction.lineEnergy = emitter.lineEnergy;
        return prediction;
    } catch (const AnalysisError& error) {
        // A refusal becomes the skip reason of this row, so one row that microquant cannot handle
        // does not end the validation of the others.
        return skippedPrediction(std::string("refused by microquant: ") + error.what());
    }
}

}  // namespace xq
