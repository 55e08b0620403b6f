// microquant's iteration for one pixel: the first estimate, then correction passes until no weight
// fraction rises by more than 1e-5, each operation as the computation does it on the same stored
// values in the same order; only the terms free of the composition are taken from the map's tables.
// Legend: c weight fraction, chi absorption parameter, M mean Z/A, J mean ionisation potential (keV),
// eta backscatter coefficient, S stopping-power factor, f absorption factor, F fluorescence factor.
#include "xquant/microquant_pixels.h"

#include <cmath>
#include <cstddef>
#include <string>

#include "framework/checked_math.h"
#include "microquant/fluorescence.h"
#include "microquant/quantification.h"
#include "microquant/za_factors.h"
#include "xquant/shortcut_arithmetic.h"

namespace xq::microquant {

namespace {

// Scales entries 1 to n in place to a sum of 1: 2 and 6 become 0.25 and 0.75. Each partial sum is
// stored as a float before the next addition, so the order of summation is part of the result.
void normalise(PerElement& c, int n) {
    float sum = 0;
    for (int i = 1; i <= n; ++i) sum = kept(sum + double(c[i]));
    for (int i = 1; i <= n; ++i) c[i] = kept(quotient(c[i], sum));
}

}  // namespace

// Forms everything that depends on the lines and the beam energy but not on the intensities. The
// checked functions are used here, so an undefined term stops the whole map with a message instead
// of failing pixel by pixel.
MicroquantPixels::MicroquantPixels(const ElementConstantsTable& elements, const MassAbsorptionTable& mu,
                                   float beamEnergy)
    : mu_(mu), n_(elements.elementCount), beamEnergy_(beamEnergy) {
    const double E0 = beamEnergy;
    const std::string where = "the map's composition-free terms";
    beamEnergyToThe1_5_ = checkedPow(E0, 1.5, where);
    for (int i = 1; i <= n_; ++i) {
        const ElementConstants& e = elements[i];
        requireOvervoltage(beamEnergy, e);
        Line& line = lines_[static_cast<std::size_t>(i)];
        line.atomicNumber = e.atomicNumber;
        line.atomicWeight = e.atomicWeight;
        line.logIonisation = checkedLog(e.meanIonisationPotential, where);
        line.yieldWeightEfficiency = emissionWeight(e);
        const double Ec = e.criticalEnergy;
        line.criticalEnergy = Ec;
        line.shellElectrons = e.shellElectrons;
        line.shellConstant = e.shellConstant;
        // For E0 = 20 and Ec = 10 this is ln 2, about 0.693. It would be 0 at E0 = Ec and negative
        // below, hence the overvoltage requirement at the top of the loop.
        const double lnU = checkedLog(checkedDivide(E0, Ec, where), where);
        line.logOvervoltage = lnU;
        line.stopping = stoppingBrackets(E0, Ec, lnU);
        line.backscatter = backscatterCoefficient(beamEnergy, e);
        line.edgeEnergyTerm = enhancementEnergyTerm(beamEnergy, e.criticalEnergy, where);

        const double r = jumpRatio(e);
        for (int j = 1; j <= n_; ++j) {
            if (j == i) continue;
            const ElementConstants& exciting = elements[j];
            const double Ej = exciting.lineEnergy;
            // Which lines enhance which depends on energies alone, so the choice is made once.
            // Exciters are stored in rising j, the order in which gamma is later summed and
            // rounded.
            if (!enhances(Ej, Ec)) continue;
            Exciter x;
            x.j = j;
            x.terms = enhancementTerms(e, r, exciting, beamEnergy, where);
            x.familyFactor = familyFactor(e.family, exciting.family);
            line.exciters.push_back(x);
        }
    }
}

// Intensities and fractions count from 0, the working arrays from 1. All working values are local,
// and fractions is written only after the loop settles, so a thrown fault leaves the caller's
// array untouched.
void MicroquantPixels::weightFractions(const float* intensities, float* fractions) const {
    const int n = n_;
    PerElement c{};
    for (int i = 1; i <= n; ++i) {
        const Line& line = lines_[static_cast<std::size_t>(i)];
        // The raw fraction formula of the passes below with F, S and f all taken as 1.
        c[i] = kept(
            quotient(1.0 * intensities[i - 1] * line.atomicWeight, line.yieldWeightEfficiency * 1.0 * 1.0));
    }
    normalise(c, n);

    for (int pass = 1;; ++pass) {
        // Every term of a pass is formed from this copy and the new values gather in next, so no
        // line sees another's updated fraction within the same pass.
        const PerElement previous = c;
        // absorptionParameters
        PerElement chi{};
        for (int i = 1; i <= n; ++i) {
            float sum = 0;
            for (int j = 1; j <= n; ++j) sum = kept(sum + double(mu_(i, j)) * previous[j]);
            chi[i] = kept(takeOffCosecant * sum);
        }
        // specimenAverages
        float meanZOverA = 0, weightedLogJ = 0;
        // J is averaged through its logarithm with weights c Z/A. For a single element the weights
        // cancel and J is that element's own value.
        for (int j = 1; j <= n; ++j) {
            const Line& line = lines_[static_cast<std::size_t>(j)];
            const double weightedZOverA =
                quotient(double(previous[j]) * line.atomicNumber, line.atomicWeight);
            meanZOverA = kept(meanZOverA + weightedZOverA);
            weightedLogJ = kept(weightedLogJ + weightedZOverA * line.logIonisation);
        }
        const float meanJ = kept(finite(std::exp(quotient(weightedLogJ, meanZOverA))));
        // Widened only after rounding to float, so the double arithmetic below starts from the
        // stored value.
        const double J = meanJ;
        // meanBackscatterCoefficient
        float meanEta = 0;
        for (int j = 1; j <= n; ++j)
            meanEta = kept(meanEta + double(previous[j]) * lines_[static_cast<std::size_t>(j)].backscatter);
        const double eta = meanEta;
        const DepthFit fit = depthFitAt(eta);
        const double range = quotient(rangeNumerator(root(J), beamEnergyToThe1_5_, beamEnergy_), meanZOverA);
        const double sqrtJTerm = quotient(stoppingRootCoefficient, root(J));
        const double inverseJTerm = quotient(stoppingInverseCoefficient, J);

        PerElement next{};
        for (int i = 1; i <= n; ++i) {
            const Line& line = lines_[static_cast<std::size_t>(i)];
            // stoppingPowerFactor
            const double G = sqrtJTerm * line.stopping.a + inverseJTerm * line.stopping.b;
            const float S = kept(std::fabs(quotient(G * line.shellElectrons * line.shellConstant * J,
                                                    line.criticalEnergy * meanZOverA)));
            // depthAbsorptionFactor
            const double l = line.logOvervoltage;
            const float meanDepth = kept(range * quotient(l * fit.q1, l + fit.q2));
            const double x = 2.0 * chi[i] * meanDepth;
            // (1 - exp(-x)) / x, the share left after absorption: about 0.632 at x = 1,
            // approaching 1 as x becomes small.
            const float f = kept(quotient(1 - finite(std::exp(-x)), x));
            // fluorescenceFactor
            float gamma = 0;
            for (const Exciter& e : line.exciters) {
                // Dividing by the cosecant turns chi back into the specimen's mean mass absorption
                // coefficient, here for the exciting line and next for the excited one.
                const double muJ = chi[e.j] / takeOffCosecant;
                const double muI = chi[i] / takeOffCosecant;
                const double u = quotient(chi[i], muJ);
                const double v = quotient(330000, muJ * line.edgeEnergyTerm);
                const double k3 = quotient(mu_(e.j, i), muI);
                const double k4 = quotient(logarithm(1 + u), u) + quotient(logarithm(1 + v), v);
                gamma = kept(gamma + e.terms.k1 * previous[e.j] * e.terms.k2 * k3 * k4 * e.familyFactor);
            }
            // Gamma stays 0 for a line without exciters, which gives F = 1; a gamma of 0.25 gives
            // 0.8.
            const float F = kept(quotient(1, 1 + double(gamma)));
            // rawFraction
            next[i] = kept(quotient(double(F) * intensities[i - 1] * line.atomicWeight,
                                    line.yieldWeightEfficiency * S * f));
        }
        // Normalised before the comparison, so both sides of the test below sum to 1 within
        // rounding.
        normalise(next, n);
        c = next;

        // The difference is signed, so falls are not tested themselves. Going from 0.40 and 0.60
        // to 0.39 and 0.61, the second line's rise of 0.01 calls for another pass.
        bool rising = false;
        for (int i = 1; i <= n; ++i)
            if (double(c[i]) - previous[i] > convergenceLimit) rising = true;
        if (!rising) break;
        // Tested after the break, so a composition that settles on the very last permitted pass is
        // still accepted. PixelQuantifier catches the fault and gives the pixel to the whole
        // computation.
        if (pass >= maxCorrectionPasses) throw ShortcutFault{};
    }
    for (int i = 1; i <= n; ++i) fractions[i - 1] = c[i];
}

}  // namespace xq::microquant
