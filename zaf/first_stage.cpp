// Legend: Z atomic number, x = ln Z, E0 beam energy (keV), Ec critical energy (keV), U = E0 / Ec,
// mu self-absorption (cm2/g), omega fluorescence yield, R backscatter factor, Q overvoltage term,
// E line energy (keV), epsilon detector efficiency, f absorption factor, A atomic weight,
// P pure-element intensity, theta specimen tilt, psi take-off angle (radians).
#include "zaf/first_stage.h"

#include <cmath>
#include <cstddef>
#include <string>

#include "core/checked_math.h"
#include "core/detector_efficiency.h"
#include "core/element_identity.h"

namespace xq::zaf {

namespace {

// Fits in Z of one line family:
//   Ec = criticalFactor Z^criticalExponent, mu = absorptionFactor Z^absorptionExponent,
//   omega = yieldFactor Z^4 / (Z^4 + yieldOffset), E = exp(e0 + e1 x + e2 x^2 + e3 x^3).
struct LineFamilyFit {
    double criticalFactor, criticalExponent;
    double absorptionFactor, absorptionExponent;
    double yieldFactor, yieldOffset;
    double e0, e1, e2, e3;
};

// The M line's absorption factor differs between the programs and comes from FirstStageConstants.
constexpr int mLineCode = 3;
//                      Ec factor    exponent   mu factor  exponent   omega    offset     E: e0      e1        e2         e3
constexpr LineFamilyFit lineFamilyFits[] = {
    /* 1 K */ {0.005706779, 2.186,    294477,    -2.56464,  1,     1150000,   -5.49184,  2.54555,  -0.128429, 0.0120661},
    /* 2 L */ {0.000201587, 2.5183,   19066600,  -2.72348,  3.555, 102000000, -13.2015,  5.92457,  -0.790156, 0.0560193},
    /* 3 M */ {2.8537e-06,  3.11494,  0,         -3.58163,  4.361, 750000000, 6.66542,   -11.2046, 3.58209,   -0.303821},
};
static_assert(std::size(lineFamilyFits) == mLineCode, "one fit per line code K, L, M");

const LineFamilyFit& fitOf(int lineCode) {
    if (lineCode < 1 || lineCode > mLineCode)
        throw AnalysisError("Unknown line code " + std::to_string(lineCode) +
                            ": only K, L and M lines can be analysed");
    return lineFamilyFits[static_cast<std::size_t>(lineCode - 1)];
}

float criticalEnergyOf(double z, const LineFamilyFit& fit, const std::string& label) {
    const std::string where = "the critical energy of " + label;
    return storeFloat(fit.criticalFactor * checkedPow(z, fit.criticalExponent, where), where);
}

float overvoltageOf(double e0, float ec, const std::string& label) {
    const std::string where = "the overvoltage of " + label;
    return storeFloat(checkedDivide(e0, ec, where), where);
}

}  // namespace

float firstStageCriticalEnergy(float atomicNumber, int lineCode) {
    return criticalEnergyOf(atomicNumber, fitOf(lineCode),
                            "line code " + std::to_string(lineCode) + " of atomic number " +
                                std::to_string(static_cast<int>(std::lround(atomicNumber))));
}

float firstStageOvervoltage(const ElementEntry& entry, const AnalysisConditions& conditions) {
    const std::string label = entryLabel(entry);
    const float ec = criticalEnergyOf(entry.atomicNumber, fitOf(analysedLineCode(entry)), label);
    return overvoltageOf(conditions.voltageKv, ec, label);
}

PureElementValues pureElementValues(const ElementEntry& entry, const AnalysisConditions& conditions,
                                    const DetectorLayers& layers, const FirstStageConstants& constants) {
    const std::string label = entryLabel(entry);
    const int lineCode = analysedLineCode(entry);
    const LineFamilyFit& fit = fitOf(lineCode);
    const double absorptionFactor = lineCode == mLineCode ? constants.mLineSelfAbsorption : fit.absorptionFactor;

    const double z = entry.atomicNumber;
    const double e0 = conditions.voltageKv;
    const double theta = conditions.tiltRad;
    const double psi = conditions.takeOffRad;
    auto where = [&label](const char* quantity) { return std::string(quantity) + " of " + label; };

    PureElementValues v;
    v.atomicWeight = atomicWeightOf(entry.atomicNumber);
    v.criticalEnergy = criticalEnergyOf(z, fit, label);
    v.overvoltage = overvoltageOf(e0, v.criticalEnergy, label);
    const double u = v.overvoltage;

    const std::string muWhere = where("the self-absorption");
    v.selfAbsorption = storeFloat(absorptionFactor * checkedPow(z, fit.absorptionExponent, muWhere), muWhere);

    const double z4 = z * z * z * z;
    const std::string omegaWhere = where("the fluorescence yield");
    v.fluorescenceYield = storeFloat(checkedDivide(fit.yieldFactor * z4, z4 + fit.yieldOffset, omegaWhere), omegaWhere);

    // R = cos(0.56 theta) exp(-0.004 Z (U - 1)^0.3) (0.0753 / U + 0.8994)^(1 / cos theta - 1 - theta / 90),
    // the last power formed through its logarithm.
    const std::string rWhere = where("the backscatter factor");
    const double tiltExponent = checkedDivide(1.0, std::cos(theta), rWhere) - 1.0 - theta / 90.0;
    v.backscatterFactor = storeFloat(
        std::cos(0.56 * theta) * checkedExp(-0.004 * z * checkedPow(u - 1.0, 0.3, rWhere), rWhere) *
            checkedExp(tiltExponent * checkedLog(checkedDivide(0.0753, u, rWhere) + 0.8994, rWhere), rWhere),
        rWhere);

    const std::string qWhere = where("the overvoltage term");
    v.overvoltageTerm = storeFloat(checkedPow(u - 1.0, 5.0 / 3.0, qWhere), qWhere);

    const std::string eWhere = where("the line energy");
    const double x = storeFloat(checkedLog(z, eWhere), eWhere);
    v.lineEnergy = storeFloat(checkedExp(fit.e0 + fit.e1 * x + fit.e2 * (x * x) + fit.e3 * (x * x * x), eWhere), eWhere);

    try {
        v.detectorEfficiency = detectorEfficiency(v.lineEnergy, conditions.takeOffRad, layers, constants.goldConstant);
    } catch (const AnalysisError& error) {
        throw AnalysisError(std::string(error.what()) + " of " + label);
    }
    requireRecordedLine(v.detectorEfficiency, v.lineEnergy, label);

    // f = 1 / (1 + 1.3e-06 mu (cos theta / sin psi) (E0^1.65 - Ec^1.65))^2
    const std::string fWhere = where("the absorption factor");
    const double chi = 1.0 + 1.3e-06 * v.selfAbsorption * checkedDivide(std::cos(theta), std::sin(psi), fWhere) *
                                 (checkedPow(e0, 1.65, fWhere) - checkedPow(v.criticalEnergy, 1.65, fWhere));
    v.absorptionFactor = storeFloat(checkedDivide(1.0, chi * chi, fWhere), fWhere);

    const std::string pWhere = where("the pure-element intensity");
    const double product = static_cast<double>(v.fluorescenceYield) * v.overvoltageTerm * v.detectorEfficiency *
                           v.backscatterFactor * v.absorptionFactor;
    v.pureElementIntensity = storeFloat(checkedDivide(product, v.atomicWeight, pWhere), pWhere);
    return v;
}

PreparedFirstStage prepareFirstStage(const ElementTable& table, const AnalysisConditions& conditions,
                                     const DetectorLayers& layers, const FirstStageConstants& constants) {
    checkElementCount(table);
    PreparedFirstStage prepared;
    prepared.elementCount = table.elementCount;
    for (int i = 1; i <= table.elementCount; ++i) {
        const std::size_t slot = static_cast<std::size_t>(i);
        prepared.pureIntensity[slot] = pureElementValues(table[i], conditions, layers, constants).pureElementIntensity;
        prepared.labels[slot] = entryLabel(table[i]);
    }
    return prepared;
}

PerElement firstStageKRatios(const ElementTable& table, const AnalysisConditions& conditions,
                             const DetectorLayers& layers, const FirstStageConstants& constants) {
    const PreparedFirstStage prepared = prepareFirstStage(table, conditions, layers, constants);
    const PerElement intensities = intensitiesOf(table);
    PerElement kRatio{};
    CheckedArithmetic checked;
    firstStageRatios(checked, prepared, intensities.data(), kRatio.data());
    return kRatio;
}

}  // namespace xq::zaf
