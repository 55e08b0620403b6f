// The correction passes of the standardless microanalysis written once, in any scalar arithmetic
// (core/arithmetic.h): checked, as the programs run them, or shortcut, as map pixels run them.
// The terms that do not depend on the composition are formed once, by prepareIteration.
// Legend: c weight fraction, chi absorption parameter, M mean Z/A, J mean ionisation potential
// (keV), eta backscatter coefficient, S stopping-power factor, f absorption factor, F fluorescence
// factor, I intensity, A atomic weight; energies in keV.
#pragma once

#include <array>
#include <cmath>
#include <string>
#include <vector>

#include "core/arithmetic.h"
#include "microquant/element_constants.h"
#include "microquant/fluorescence.h"
#include "microquant/mass_absorption.h"
#include "microquant/za_factors.h"

namespace xq::microquant {

/// A pass ends the iteration when no weight fraction rises by more than this.
inline constexpr double convergenceLimit = 1e-5;
/// Passes after which an iteration still rising is given up.
inline constexpr int maxCorrectionPasses = 1000;

/// p omega epsilon of a line: its unnormalised fraction is F I A / (p omega epsilon S f).
inline double emissionWeight(const ElementConstants& e) {
    return double(e.lineWeight) * e.fluorescenceYield * e.spectrometerEfficiency;
}

/// Everything one correction pass forms from the composition at its start.
struct CorrectionPass {
    PerElement absorptionParameter{};  ///< chi
    SpecimenAverages averages;
    PerElement stoppingPower{};     ///< S
    PerElement backscatter{};       ///< eta
    float meanBackscatter = 0;      ///< eta-bar
    PerElement meanDepth{};         ///< mean generation depth (g/cm2)
    PerElement absorptionFactor{};  ///< f
    PerElement fluorescence{};      ///< F
    PerElement weightFraction{};    ///< the new estimate, normalised
};

struct Quantification {
    PerElement weightFraction{};  ///< final estimate
    CorrectionPass lastPass;      ///< the pass that produced it
    int passCount = 0;
};

/// The composition-free terms of one line.
struct PreparedLine {
    double logIonisation = 0;   ///< ln J of the pure element
    double logOvervoltage = 0;  ///< ln(E0 / Ec)
    StoppingBrackets stopping;
    float backscatter = 0;  ///< eta of the pure element
    /// A line j that enhances this one, with the factors of its enhancement free of the composition.
    struct Exciter {
        int j = 0;
        EnhancementTerms terms;
        double familyFactor = 0;
        double energyTerm = 0;  ///< E0^1.65 - Ec^1.65 of the enhanced line
        std::string where;      ///< "the fluorescence factor of FE by NI"
    };
    std::vector<Exciter> exciters;
};

struct PreparedIteration {
    ElementConstantsTable elements;
    MassAbsorptionTable mu;
    float beamEnergy = 0;
    double beamEnergyToThe1_5 = 0;  ///< of the electron range
    std::array<PreparedLine, maxElements + 1> lines{};
};

/// The lines that enhance line i at beam energy E0 (keV), with their composition-free terms.
std::vector<PreparedLine::Exciter> excitersOf(const ElementConstantsTable& elements, int i, float beamEnergy);

/// The terms of every line at beam energy E0 (keV). Throws AnalysisError naming the line where one
/// is undefined, and for a line the beam does not excite.
PreparedIteration prepareIteration(const ElementConstantsTable& elements, const MassAbsorptionTable& mu,
                                   float beamEnergy);

// One formula each, used by the pass below and by the functions of za_factors.h, fluorescence.h
// and quantification.h.

/// chi of line i at composition c.
template <class Arith>
float absorptionParameterIn(Arith& a, const ElementConstantsTable& elements, const MassAbsorptionTable& mu,
                            const PerElement& c, int i) {
    const Where where("the absorption parameter of ", elements[i].name);
    float sum = 0;
    for (int j = 1; j <= elements.elementCount; ++j) sum = a.store(sum + double(mu(i, j)) * c[j], where);
    return a.store(takeOffCosecant * sum, where);
}

/// M and J-bar of composition c, from the lines' ln J.
template <class Arith>
SpecimenAverages specimenAveragesIn(Arith& a, const ElementConstantsTable& elements, const double* logIonisation,
                                    const PerElement& c) {
    SpecimenAverages averages;
    float weightedLogJ = 0;
    for (int j = 1; j <= elements.elementCount; ++j) {
        const ElementConstants& e = elements[j];
        const Where where("the mean ionisation potential, at ", e.name);
        const double weightedZOverA = a.divide(double(c[j]) * e.atomicNumber, e.atomicWeight, where);
        averages.meanZOverA = a.store(averages.meanZOverA + weightedZOverA, Where("the mean Z/A, at ", e.name));
        weightedLogJ = a.store(weightedLogJ + weightedZOverA * logIonisation[j], where);
    }
    const Where where("the mean ionisation potential");
    averages.meanIonisationPotential =
        a.store(a.exp(a.divide(weightedLogJ, averages.meanZOverA, where), where), where);
    return averages;
}

/// The specimen's terms of S that every line shares: 2 1.18e-5 / sqrt J-bar and 1.47e-6 / J-bar.
struct StoppingTerms {
    double root = 0, inverse = 0;
};
template <class Arith>
StoppingTerms stoppingTermsIn(Arith& a, const SpecimenAverages& averages, const Where& where) {
    const double J = averages.meanIonisationPotential;
    return {a.divide(stoppingRootCoefficient, a.sqrt(J, where), where), a.divide(stoppingInverseCoefficient, J, where)};
}

/// S of a line with its energy brackets, for the specimen's averages and shared terms.
template <class Arith>
float stoppingPowerIn(Arith& a, const ElementConstants& line, const StoppingBrackets& brackets,
                      const SpecimenAverages& averages, const StoppingTerms& terms) {
    const Where where("the stopping-power factor of ", line.name);
    const double J = averages.meanIonisationPotential;
    const double G = terms.root * brackets.a + terms.inverse * brackets.b;
    return a.store(std::fabs(a.divide(G * line.shellElectrons * line.shellConstant * J,
                                      double(line.criticalEnergy) * averages.meanZOverA, where)),
                   where);
}

/// eta-bar = sum c eta.
template <class Arith>
float meanBackscatterIn(Arith& a, int n, const PerElement& c, const PerElement& eta) {
    float mean = 0;
    for (int j = 1; j <= n; ++j) mean = a.store(mean + double(c[j]) * eta[j], "the mean backscatter coefficient");
    return mean;
}

/// The electron range of the specimen: the numerator of rangeNumerator over M.
template <class Arith>
double electronRangeIn(Arith& a, double beamEnergy, double beamEnergyToThe1_5, const SpecimenAverages& averages,
                       const Where& where) {
    const double rootJ = a.sqrt(averages.meanIonisationPotential, where);
    return a.divide(rangeNumerator(rootJ, beamEnergyToThe1_5, beamEnergy), averages.meanZOverA, where);
}

/// Mean generation depth and f of a line with ln(E0 / Ec) = l, absorption parameter chi, in a
/// specimen of the given electron range.
template <class Arith>
DepthAbsorption depthAbsorptionIn(Arith& a, const ElementConstants& line, double l, float chi, double range,
                                  float meanBackscatter) {
    const Where depthWhere("the mean generation depth of ", line.name);
    const DepthFit fit = depthFitAt(meanBackscatter);
    DepthAbsorption result;
    result.meanDepth = a.store(range * a.divide(l * fit.q1, l + fit.q2, depthWhere), depthWhere);
    const Where where("the absorption factor of ", line.name);
    const double x = 2.0 * chi * result.meanDepth;
    result.absorptionFactor = a.store(a.divide(1 - a.exp(-x, where), x, where), where);
    return result;
}

/// F of line i: 1 / (1 + gamma), gamma summing the enhancement by every line that excites it.
template <class Arith>
float fluorescenceIn(Arith& a, const ElementConstants& enhanced, const PreparedLine& line,
                     const MassAbsorptionTable& mu, int i, const PerElement& c, const PerElement& chi) {
    float gamma = 0;
    for (const PreparedLine::Exciter& e : line.exciters) {
        const Where where(e.where);
        const double muJ = chi[e.j] / takeOffCosecant;
        const double muI = chi[i] / takeOffCosecant;
        const double u = a.divide(chi[i], muJ, where);
        const double v = a.divide(330000, muJ * e.energyTerm, where);
        const double k3 = a.divide(mu(e.j, i), muI, where);
        const double k4 = a.divide(a.log(1 + u, where), u, where) + a.divide(a.log(1 + v, where), v, where);
        gamma = a.store(gamma + e.terms.k1 * c[e.j] * e.terms.k2 * k3 * k4 * e.familyFactor, where);
    }
    const Where where("the fluorescence factor of ", enhanced.name);
    return a.store(a.divide(1, 1 + double(gamma), where), where);
}

/// The unnormalised fraction F I A / (p omega epsilon S f); the first estimate has F = S = f = 1.
template <class Arith>
float rawFractionIn(Arith& a, const ElementConstants& e, float intensity, double F, double S, double f,
                    const Where& where) {
    const double numerator = F * intensity * e.atomicWeight;
    const double denominator = emissionWeight(e) * S * f;
    return a.store(a.divide(numerator, denominator, where), where);
}

/// Divides every fraction by their sum, in list order.
template <class Arith>
void normaliseIn(Arith& a, PerElement& c, int n) {
    float sum = 0;
    for (int i = 1; i <= n; ++i) sum = a.store(sum + double(c[i]), "the sum of the weight fractions");
    const Where where("the normalisation of the weight fractions");
    for (int i = 1; i <= n; ++i) c[i] = a.store(a.divide(c[i], sum, where), where);
}

/// The first estimate: I A / (p omega epsilon), normalised.
template <class Arith>
PerElement firstEstimateIn(Arith& a, const ElementConstantsTable& elements, const PerElement& intensities) {
    PerElement c{};
    for (int i = 1; i <= elements.elementCount; ++i)
        c[i] = rawFractionIn(a, elements[i], intensities[i], 1, 1, 1, Where("the first estimate of ", elements[i].name));
    normaliseIn(a, c, elements.elementCount);
    return c;
}

/// One pass of the corrections from composition c.
template <class Arith>
void correctionPassIn(Arith& a, const PreparedIteration& p, const PerElement& intensities, const PerElement& c,
                      CorrectionPass& pass) {
    const ElementConstantsTable& elements = p.elements;
    const int n = elements.elementCount;
    std::array<double, maxElements + 1> logIonisation{};
    for (int i = 1; i <= n; ++i) logIonisation[i] = p.lines[i].logIonisation;
    for (int i = 1; i <= n; ++i) pass.absorptionParameter[i] = absorptionParameterIn(a, elements, p.mu, c, i);
    pass.averages = specimenAveragesIn(a, elements, logIonisation.data(), c);
    // The terms every line shares are formed at the first line, which meets their faults first.
    if (n >= 1) {
        const StoppingTerms stopping =
            stoppingTermsIn(a, pass.averages, Where("the stopping-power factor of ", elements[1].name));
        for (int i = 1; i <= n; ++i)
            pass.stoppingPower[i] = stoppingPowerIn(a, elements[i], p.lines[i].stopping, pass.averages, stopping);
    }
    for (int j = 1; j <= n; ++j) pass.backscatter[j] = p.lines[j].backscatter;
    pass.meanBackscatter = meanBackscatterIn(a, n, c, pass.backscatter);
    if (n >= 1) {
        const double range = electronRangeIn(a, p.beamEnergy, p.beamEnergyToThe1_5, pass.averages,
                                             Where("the mean generation depth of ", elements[1].name));
        for (int i = 1; i <= n; ++i) {
            const DepthAbsorption depth = depthAbsorptionIn(a, elements[i], p.lines[i].logOvervoltage,
                                                            pass.absorptionParameter[i], range, pass.meanBackscatter);
            pass.meanDepth[i] = depth.meanDepth;
            pass.absorptionFactor[i] = depth.absorptionFactor;
        }
    }
    for (int i = 1; i <= n; ++i)
        pass.fluorescence[i] = fluorescenceIn(a, elements[i], p.lines[i], p.mu, i, c, pass.absorptionParameter);
    for (int i = 1; i <= n; ++i)
        pass.weightFraction[i] =
            rawFractionIn(a, elements[i], intensities[i], pass.fluorescence[i], pass.stoppingPower[i],
                          pass.absorptionFactor[i], Where("the corrected weight fraction of ", elements[i].name));
    normaliseIn(a, pass.weightFraction, n);
}

/// The first estimate refined pass by pass until no weight fraction rises by more than
/// convergenceLimit; still rising after passLimit passes is a fault naming the lines.
template <class Arith>
void iterateIn(Arith& a, const PreparedIteration& p, const PerElement& intensities, int passLimit,
               Quantification& result) {
    const int n = p.elements.elementCount;
    result.weightFraction = firstEstimateIn(a, p.elements, intensities);
    while (true) {
        const PerElement previous = result.weightFraction;
        correctionPassIn(a, p, intensities, previous, result.lastPass);
        result.weightFraction = result.lastPass.weightFraction;
        ++result.passCount;
        bool rising = false;
        for (int i = 1; i <= n; ++i)
            if (double(result.weightFraction[i]) - previous[i] > convergenceLimit) rising = true;
        if (!rising) return;
        if (result.passCount >= passLimit) {
            std::string lines;
            if constexpr (Arith::recordsDetails)
                for (int i = 1; i <= n; ++i)
                    if (double(result.weightFraction[i]) - previous[i] > convergenceLimit)
                        lines += (lines.empty() ? "" : ", ") + p.elements[i].lineLabel;
            a.refuseWhere(true, ("The weight fractions did not settle in " + std::to_string(passLimit) +
                                 " passes; still rising: " + lines)
                                    .c_str());
        }
    }
}

}  // namespace xq::microquant
