// Per-pixel quantification with the composition-free terms formed once per map. Every shortened
// path repeats the computation's own operations on the same stored values in the same order, so a
// pixel's weight fractions are those of the whole computation bit for bit; where a shortened path
// meets a fault it hands the pixel to the whole computation, which then decides it.
//
// Legend (zafquant refinement): C mass fraction, k k-ratio, K predicted ratio, R backscatter factor,
// S stopping power, mu mass absorption (cm2/g), h inverse absorption function (pure, specimen),
// G geometry factor, w half the exciting line's yield, t excitation term, y depth term, A atomic weight.
#include "xquant/pixel_quantifier.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <limits>
#include <string>

#include "framework/checked_math.h"
#include "framework/run.h"
#include "xquant/shortcut_arithmetic.h"
#include "xquant/thinfilm_method.h"
#include "zaf/element_data.h"
#include "zaf/first_stage.h"
#include "zaf/fluorescence.h"
#include "zaf/refinement.h"

namespace xq {

using namespace zaf;

namespace {

constexpr float noValue = std::numeric_limits<float>::quiet_NaN();

/// The refinement's terms of entry i that do not depend on the mass fractions, each formed as
/// atomicNumberAndAbsorptionFactors and fluorescenceFactor form it.
ZafLineTerms zafLineTermsOf(int i, const ElementTable& table, const RefinementGeometry& geometry,
                            const AnalysedLine& line) {
    const int n = table.elementCount;
    const std::string label = entryLabel(table[i]);
    const std::string zWhere = "the atomic-number factor of " + label;
    const std::string aWhere = "the absorption factor of " + label;
    const std::string fWhere = "the fluorescence factor of " + label;
    const double e0 = geometry.beamEnergy;
    const double ec = line.edgeEnergy;

    ZafLineTerms terms;
    terms.line = line;
    const BackscatterFit fit = backscatterFitAt(storeFloat(checkedDivide(e0, ec, zWhere), zWhere), zWhere);
    for (int j = 1; j <= n; ++j) {
        const std::size_t slot = static_cast<std::size_t>(j);
        terms.backscatter[slot] = backscatterFactorIn(fit, table[j].atomicNumber, zWhere);
        terms.stopping[slot] = stoppingPowerIn(table[j].atomicNumber, e0, ec, zWhere);
        terms.absorption[slot] = massAbsorptionOf(line.lineEnergy, table[j].atomicNumber);
    }
    const float energy = energyTerm(geometry.beamEnergy, line.edgeEnergy, aWhere);
    terms.gamma = storeFloat(energy * 3e-06, aWhere);
    terms.hPure = absorptionTerm(storeFloat(
        terms.absorption[static_cast<std::size_t>(i)] * terms.gamma * double(geometry.geometryFactor),
        aWhere));

    // Fluorescence: everything but the specimen's absorption of the exciting line and the depth term.
    const int code = analysedLineCode(table[i]);
    const double fluorescenceEnergy = energyTerm(geometry.beamEnergy, line.edgeEnergy, fWhere);
    terms.fluorescenceEnergy = checkedDivide(333000, fluorescenceEnergy, fWhere);
    terms.atomicWeight = tabulatedAtomicWeight(table[i].atomicNumber);
    for (int j = 1; j <= n; ++j) {
        const float zj = table[j].atomicNumber;
        const ExcitingLine excitingLine = emittedExcitingLineOf(zj, line.edgeEnergy, e0);
        const int s = excitingLine.family;
        if (s == 0) continue;
        const float exciting = excitingLine.lineEnergy;
        const float ecJ = excitingLine.ownEdgeEnergy;
        ZafLineTerms::Exciter x;
        x.j = j;
        x.w = halfFluorescenceYield(zj, s, fWhere);
        for (int k = 1; k <= n; ++k)
            x.muInK[static_cast<std::size_t>(k)] = massAbsorptionOf(exciting, table[k].atomicNumber);
        x.muIJ = massAbsorptionOf(exciting, table[i].atomicNumber);
        x.t = excitationTerm(code, s, e0, ecJ, ec, fWhere);
        x.atomicWeight = tabulatedAtomicWeight(zj);
        terms.exciters.push_back(x);
    }
    return terms;
}

/// updatedMassFraction without its message.
inline float hyperbolicUpdate(float massFraction, float kRatio, float calculatedKRatio) {
    const MassFractionUpdate update = massFractionUpdate(massFraction, kRatio, calculatedKRatio);
    if (update.undetermined()) return massFraction;
    return kept(quotient(update.numerator, update.denominator));
}

}  // namespace

PixelQuantifier::PixelQuantifier(const MapSettings& settings) : settings_(settings) {
    const int n = settings_.lines.elementCount;
    Analysis probe;
    probe.measurement.name = "the map";
    probe.table = settings_.lines;
    probe.conditions = settings_.conditions;
    probe.layers = settings_.layers;
    for (int i = 1; i <= n; ++i) probe.table[i].intensity = 1;
    refuseUnusableAnalysis(settings_.options, probe);

    const ElementTable& table = probe.table;
    try {
        switch (settings_.options.method) {
            case Method::zafquant: {
                if (!settings_.options.kRatioInput)
                    for (int i = 1; i <= n; ++i)
                        pureIntensity_[i] = pureElementValues(table[i], settings_.conditions,
                                                              settings_.layers, zafquantFirstStage)
                                                .pureElementIntensity;
                geometryFactor_ = geometryFactorOf(settings_.conditions);
                const auto lines = analysedLines(table);
                const RefinementGeometry geometry{settings_.conditions.voltageKv, geometryFactor_};
                for (int i = 1; i <= n; ++i) {
                    zafTerms_[static_cast<std::size_t>(i)] =
                        zafLineTermsOf(i, table, geometry, lines[static_cast<std::size_t>(i)]);
                }
                break;
            }
            case Method::semiquant:
                for (int i = 1; i <= n; ++i)
                    pureIntensity_[i] = pureElementValues(table[i], settings_.conditions, settings_.layers,
                                                          semiquantFirstStage)
                                            .pureElementIntensity;
                break;
            case Method::microquant:
                if (!settings_.options.kRatioInput) {
                    const microquant::ElementConstantsTable elements =
                        microquant::elementConstantsTable(table, settings_.options.spectrometer);
                    microquant_.emplace(elements, microquant::massAbsorptionTable(elements),
                                        settings_.conditions.voltageKv);
                }
                break;
            case Method::thinfilm: {
                peakRatio_ = thinfilmPeakRatios(table, settings_.conditions, settings_.layers);
                break;
            }
        }
        fastPath_ = true;
        for (int i = 1; i <= n; ++i)
            if (pureIntensity_[i] == 0 && !settings_.options.kRatioInput &&
                (settings_.options.method == Method::zafquant ||
                 settings_.options.method == Method::semiquant))
                fastPath_ = false;
    } catch (const AnalysisError&) {
        // A term that depends on the lines and conditions alone fails for every pixel: as the
        // program would refuse any analysis of them, the map is refused with its message.
        throw;
    }
}

PixelOutcome PixelQuantifier::screen(const float* intensities, float* weightFractions) const {
    const int n = lineCount();
    bool anyCounts = false;
    PixelOutcome outcome = PixelOutcome::value;
    for (int i = 0; i < n; ++i) {
        const float intensity = intensities[i];
        if (!(intensity >= 0) || std::isinf(intensity)) outcome = PixelOutcome::badIntensity;
        if (intensity != 0) anyCounts = true;
    }
    if (outcome == PixelOutcome::value && !anyCounts) outcome = PixelOutcome::allZero;
    if (outcome == PixelOutcome::value && settings_.options.method == Method::thinfilm && intensities[0] == 0)
        outcome = PixelOutcome::refused;
    // The programs' rule: an intensity too large to be listed is refused, in a map as in a file.
    for (int i = 0; i < n && outcome == PixelOutcome::value; ++i)
        if (intensities[i] >= largestListedIntensity) outcome = PixelOutcome::refused;
    if (outcome != PixelOutcome::value)
        for (int i = 0; i < n; ++i) weightFractions[i] = noValue;
    return outcome;
}

PixelOutcome PixelQuantifier::quantifyPixelPlainly(const float* intensities, float* weightFractions) const {
    const PixelOutcome screened = screen(intensities, weightFractions);
    if (screened != PixelOutcome::value) return screened;
    const int n = lineCount();
    try {
        Analysis analysis;
        analysis.measurement.name = "the map";
        analysis.table = settings_.lines;
        analysis.conditions = settings_.conditions;
        analysis.layers = settings_.layers;
        for (int i = 1; i <= n; ++i) analysis.table[i].intensity = intensities[i - 1];
        const MethodResult result = computeAnalysis(settings_.options, analysis);
        for (int i = 1; i <= n; ++i)
            weightFractions[i - 1] = result.rows[static_cast<std::size_t>(i)].weightFraction;
        return PixelOutcome::value;
    } catch (const AnalysisError&) {
        for (int i = 0; i < n; ++i) weightFractions[i] = noValue;
        return PixelOutcome::refused;
    }
}

bool PixelQuantifier::firstStageKRatios(const float* intensities, PerElement& kRatio) const {
    // firstStageKRatios with the pure-element intensities formed once.
    const int n = lineCount();
    PerElement relative{};
    float sum = 0;
    for (int i = 1; i <= n; ++i) {
        relative[i] = kept(quotient(intensities[i - 1], pureIntensity_[i]));
        sum = kept(static_cast<double>(sum) + relative[i]);
    }
    if (sum == 0.0f) return false;
    for (int i = 1; i <= n; ++i) kRatio[i] = kept(quotient(relative[i], sum));
    return true;
}

bool PixelQuantifier::thinfilmWeightFractions(const float* intensities, float* weightFractions) const {
    // thinFilmTablesOf with the P ratios formed once.
    const int n = lineCount();
    PerElement intensityRatio{};
    float ratioSum = 0;
    for (int i = 1; i <= n; ++i) {
        intensityRatio[i] = kept(quotient(intensities[i - 1], intensities[0]));
        const float concentrationRatio = kept(static_cast<double>(intensityRatio[i]) * peakRatio_[i]);
        ratioSum = kept(static_cast<double>(ratioSum) + concentrationRatio);
    }
    const float reciprocal = kept(quotient(1, ratioSum));
    for (int i = 1; i <= n; ++i)
        weightFractions[i - 1] = kept(static_cast<double>(intensityRatio[i]) * peakRatio_[i] * reciprocal);
    return true;
}

bool PixelQuantifier::zafWeightFractions(const float* intensities, float* weightFractions) const {
    const int n = lineCount();
    PerElement kRatio{};
    if (settings_.options.kRatioInput) {
        for (int i = 1; i <= n; ++i) kRatio[i] = intensities[i - 1];
    } else if (!firstStageKRatios(intensities, kRatio)) {
        return false;
    }

    // refineMassFractions with the composition-free terms formed once; a fault hands the pixel to
    // the whole computation.
    const double g = geometryFactor_;
    PerElement c = kRatio;
    for (int pass = 1; pass <= passCount; ++pass) {
        float passSum = 0;
        for (int i = 1; i <= n; ++i) {
            const std::size_t self = static_cast<std::size_t>(i);
            const ZafLineTerms& terms = zafTerms_[self];

            float sumS = 0, sumR = 0, sumMu = 0;
            for (int j = 1; j <= n; ++j) {
                const std::size_t slot = static_cast<std::size_t>(j);
                const double cj = c[slot];
                sumS = kept(sumS + terms.stopping[slot] * cj);
                sumR = kept(sumR + terms.backscatter[slot] * cj);
                sumMu = kept(sumMu + terms.absorption[slot] * cj);
            }
            const double hSpecimen = kept(inverseAbsorption(kept(sumMu * terms.gamma * g)));
            const double rSelf = terms.backscatter[self], sSelf = terms.stopping[self];
            const float zaDivisor =
                kept(quotient(quotient(quotient(hSpecimen * rSelf * sumS, sSelf), sumR), terms.hPure));

            float fluorescenceSum = 0;
            for (const ZafLineTerms::Exciter& x : terms.exciters) {
                float muSpecimen = 0;
                for (int k = 1; k <= n; ++k)
                    muSpecimen =
                        kept(muSpecimen + c[static_cast<std::size_t>(k)] *
                                              static_cast<double>(x.muInK[static_cast<std::size_t>(k)]));
                const double u = kept(quotient(g * static_cast<double>(sumMu), muSpecimen));
                const double v = kept(quotient(terms.fluorescenceEnergy, muSpecimen));
                const double y = kept(quotient(logarithm(u + 1), u) + quotient(logarithm(v + 1), v));
                const double contribution = quotient(
                    quotient(x.w * c[static_cast<std::size_t>(x.j)] * x.t * x.muIJ * y * terms.atomicWeight,
                             x.atomicWeight),
                    muSpecimen);
                fluorescenceSum = kept(fluorescenceSum + contribution);
            }
            const float fFactor = kept(static_cast<double>(fluorescenceSum) + 1);

            const float calculated = kept(quotient(c[self], zaDivisor) * static_cast<double>(fFactor));
            c[self] = hyperbolicUpdate(c[self], kRatio[self], calculated);
            passSum = kept(static_cast<double>(passSum) + c[self]);
        }
        if (pass < passCount)
            for (int i = 1; i <= n; ++i)
                c[static_cast<std::size_t>(i)] = kept(quotient(c[static_cast<std::size_t>(i)], passSum));
    }
    for (int i = 1; i <= n; ++i) weightFractions[i - 1] = c[static_cast<std::size_t>(i)];
    return true;
}

PixelOutcome PixelQuantifier::quantifyPixel(const float* intensities, float* weightFractions) const {
    const PixelOutcome screened = screen(intensities, weightFractions);
    if (screened != PixelOutcome::value) return screened;
    if (!fastPath_) return quantifyPixelPlainly(intensities, weightFractions);
    const int n = lineCount();
    try {
        bool done = false;
        switch (settings_.options.method) {
            case Method::zafquant:
                done = zafWeightFractions(intensities, weightFractions);
                break;
            case Method::semiquant: {
                PerElement kRatio{};
                done = firstStageKRatios(intensities, kRatio);
                for (int i = 1; done && i <= n; ++i) weightFractions[i - 1] = kRatio[i];
                break;
            }
            case Method::thinfilm:
                done = thinfilmWeightFractions(intensities, weightFractions);
                break;
            case Method::microquant: {
                if (!microquant_) break;
                microquant_->weightFractions(intensities, weightFractions);
                done = true;
                break;
            }
        }
        if (done) return PixelOutcome::value;
    } catch (const ShortcutFault&) {
        // decided below by the whole computation
    } catch (const AnalysisError&) {
        // likewise
    }
    return quantifyPixelPlainly(intensities, weightFractions);
}

}  // namespace xq

namespace xq {

namespace {

// Pixels computed side by side on the grouped paths: their operations do not wait on one another.
constexpr std::size_t pixelGroup = 8;
constexpr double largestFloat = std::numeric_limits<float>::max();

/// The value as kept() keeps it where it can be kept; where it cannot, `fault` is set (and the value
/// returned is of no use). Free of branches, so that a group of pixels runs side by side.
inline float keptOrFlag(double value, unsigned& fault) {
    fault |= static_cast<unsigned>(!(std::fabs(value) <= largestFloat));
    return static_cast<float>(std::clamp(value, -largestFloat, largestFloat));
}

/// Flags an intensity that gives the pixel no value (negative, infinite or not a number).
inline void screenIntensity(float intensity, unsigned& fault, unsigned& anyCounts) {
    fault |= static_cast<unsigned>(!(intensity >= 0 && intensity <= std::numeric_limits<float>::max()));
    anyCounts |= static_cast<unsigned>(intensity != 0);
}

}  // namespace

template <std::size_t group>
void PixelQuantifier::firstStageGroup(const float* intensities, float* kRatios, bool* fault) const {
    // firstStageKRatios for `group` pixels at once.
    const std::size_t n = static_cast<std::size_t>(lineCount());
    float relative[group][maxElements];
    float sum[group] = {};
    unsigned faults[group] = {}, anyCounts[group] = {};
    for (std::size_t i = 0; i < n; ++i) {
        const double pure = pureIntensity_[i + 1];
        for (std::size_t g = 0; g < group; ++g) {
            const float intensity = intensities[g * n + i];
            screenIntensity(intensity, faults[g], anyCounts[g]);
            relative[g][i] = keptOrFlag(double(intensity) / pure, faults[g]);
            sum[g] = keptOrFlag(static_cast<double>(sum[g]) + relative[g][i], faults[g]);
        }
    }
    for (std::size_t g = 0; g < group; ++g)
        faults[g] |= static_cast<unsigned>(sum[g] == 0) | (anyCounts[g] ^ 1u);
    for (std::size_t i = 0; i < n; ++i)
        for (std::size_t g = 0; g < group; ++g)
            kRatios[g * n + i] = keptOrFlag(double(relative[g][i]) / double(sum[g]), faults[g]);
    for (std::size_t g = 0; g < group; ++g) fault[g] = faults[g] != 0;
}

template <std::size_t group>
void PixelQuantifier::thinfilmGroup(const float* intensities, float* weightFractions, bool* fault) const {
    // thinFilmTablesOf for `group` pixels at once, with the P ratios formed once.
    const std::size_t n = static_cast<std::size_t>(lineCount());
    float intensityRatio[group][maxElements];
    float ratioSum[group] = {};
    unsigned faults[group] = {}, anyCounts[group] = {};
    for (std::size_t i = 0; i < n; ++i) {
        const double peakRatio = peakRatio_[i + 1];
        for (std::size_t g = 0; g < group; ++g) {
            const float intensity = intensities[g * n + i];
            screenIntensity(intensity, faults[g], anyCounts[g]);
            intensityRatio[g][i] = keptOrFlag(double(intensity) / double(intensities[g * n]), faults[g]);
            const float concentrationRatio =
                keptOrFlag(static_cast<double>(intensityRatio[g][i]) * peakRatio, faults[g]);
            ratioSum[g] = keptOrFlag(static_cast<double>(ratioSum[g]) + concentrationRatio, faults[g]);
        }
    }
    float reciprocal[group];
    for (std::size_t g = 0; g < group; ++g) {
        // thinfilm has no value without counts on its first line
        faults[g] |= static_cast<unsigned>(ratioSum[g] == 0) | static_cast<unsigned>(intensities[g * n] == 0);
        reciprocal[g] = keptOrFlag(1.0 / double(ratioSum[g]), faults[g]);
    }
    for (std::size_t i = 0; i < n; ++i) {
        const double peakRatio = peakRatio_[i + 1];
        for (std::size_t g = 0; g < group; ++g)
            weightFractions[g * n + i] =
                keptOrFlag(static_cast<double>(intensityRatio[g][i]) * peakRatio * reciprocal[g], faults[g]);
    }
    for (std::size_t g = 0; g < group; ++g) fault[g] = faults[g] != 0;
}

template <std::size_t group>
void PixelQuantifier::zafGroup(const float* intensities, float* weightFractions, bool* fault) const {
    // zafWeightFractions for `group` pixels at once: every value of one pixel becomes a row of
    // `group` values, the operations and their order unchanged. Division faults show as infinite or
    // undefined values, which keptOrFlag flags.
    const std::size_t n = static_cast<std::size_t>(lineCount());
    float k[maxElements][group], c[maxElements][group];
    unsigned faults[group] = {};
    if (settings_.options.kRatioInput) {
        unsigned anyCounts[group] = {};
        for (std::size_t i = 0; i < n; ++i)
            for (std::size_t g = 0; g < group; ++g) {
                k[i][g] = intensities[g * n + i];
                screenIntensity(k[i][g], faults[g], anyCounts[g]);
            }
        for (std::size_t g = 0; g < group; ++g) faults[g] |= anyCounts[g] ^ 1u;
    } else {
        float kRatios[group * maxElements];
        bool stageFault[group] = {};
        firstStageGroup<group>(intensities, kRatios, stageFault);
        for (std::size_t g = 0; g < group; ++g) {
            faults[g] |= static_cast<unsigned>(stageFault[g]);
            for (std::size_t i = 0; i < n; ++i) k[i][g] = stageFault[g] ? 0.5f : kRatios[g * n + i];
        }
    }
    for (std::size_t i = 0; i < n; ++i)
        for (std::size_t g = 0; g < group; ++g) c[i][g] = k[i][g];

    const double gg = geometryFactor_;
    for (int pass = 1; pass <= passCount; ++pass) {
        float passSum[group] = {};
        for (std::size_t i = 0; i < n; ++i) {
            const ZafLineTerms& terms = zafTerms_[i + 1];
            float sumS[group] = {}, sumR[group] = {}, sumMu[group] = {};
            for (std::size_t j = 0; j < n; ++j) {
                const float stopping = terms.stopping[j + 1], backscatter = terms.backscatter[j + 1],
                            absorption = terms.absorption[j + 1];
                for (std::size_t g = 0; g < group; ++g) {
                    const double cj = c[j][g];
                    sumS[g] = keptOrFlag(sumS[g] + stopping * cj, faults[g]);
                    sumR[g] = keptOrFlag(sumR[g] + backscatter * cj, faults[g]);
                    sumMu[g] = keptOrFlag(sumMu[g] + absorption * cj, faults[g]);
                }
            }
            const double rSelf = terms.backscatter[i + 1], sSelf = terms.stopping[i + 1];
            float zaDivisor[group], fluorescenceSum[group] = {};
            for (std::size_t g = 0; g < group; ++g) {
                const double x = keptOrFlag(sumMu[g] * terms.gamma * gg, faults[g]);
                const double hSpecimen = keptOrFlag(inverseAbsorption(x), faults[g]);
                zaDivisor[g] =
                    keptOrFlag(((hSpecimen * rSelf * sumS[g]) / sSelf / sumR[g]) / terms.hPure, faults[g]);
            }
            for (const ZafLineTerms::Exciter& x : terms.exciters) {
                float muSpecimen[group] = {};
                for (std::size_t kk = 0; kk < n; ++kk) {
                    const double mu = x.muInK[kk + 1];
                    for (std::size_t g = 0; g < group; ++g)
                        muSpecimen[g] = keptOrFlag(muSpecimen[g] + c[kk][g] * mu, faults[g]);
                }
                for (std::size_t g = 0; g < group; ++g) {
                    const double u =
                        keptOrFlag((gg * static_cast<double>(sumMu[g])) / muSpecimen[g], faults[g]);
                    const double v = keptOrFlag(terms.fluorescenceEnergy / muSpecimen[g], faults[g]);
                    const double y = keptOrFlag(std::log(u + 1) / u + std::log(v + 1) / v, faults[g]);
                    const double contribution =
                        ((x.w * c[x.j - 1][g] * x.t * x.muIJ * y * terms.atomicWeight) / x.atomicWeight) /
                        muSpecimen[g];
                    fluorescenceSum[g] = keptOrFlag(fluorescenceSum[g] + contribution, faults[g]);
                }
            }
            for (std::size_t g = 0; g < group; ++g) {
                const float fFactor = keptOrFlag(static_cast<double>(fluorescenceSum[g]) + 1, faults[g]);
                const float calculated =
                    keptOrFlag((c[i][g] / double(zaDivisor[g])) * static_cast<double>(fFactor), faults[g]);
                // updatedMassFraction
                const MassFractionUpdate update = massFractionUpdate(c[i][g], k[i][g], calculated);
                const bool undetermined = update.undetermined();
                const float updated =
                    keptOrFlag(undetermined ? 0.0 : update.numerator / update.denominator, faults[g]);
                c[i][g] = undetermined ? c[i][g] : updated;
                passSum[g] = keptOrFlag(static_cast<double>(passSum[g]) + c[i][g], faults[g]);
            }
        }
        if (pass < passCount)
            for (std::size_t i = 0; i < n; ++i)
                for (std::size_t g = 0; g < group; ++g)
                    c[i][g] = keptOrFlag(double(c[i][g]) / double(passSum[g]), faults[g]);
    }
    for (std::size_t i = 0; i < n; ++i)
        for (std::size_t g = 0; g < group; ++g) weightFractions[g * n + i] = c[i][g];
    for (std::size_t g = 0; g < group; ++g) fault[g] = faults[g] != 0;
}

void PixelQuantifier::quantifyPixels(const float* intensities, float* weightFractions, std::size_t count,
                                     PixelOutcome* outcomes) const {
    const Method method = settings_.options.method;
    const bool grouped = fastPath_ && method != Method::microquant;
    const std::size_t n = static_cast<std::size_t>(lineCount());
    std::size_t p = 0;
    if (grouped)
        for (; p + pixelGroup <= count; p += pixelGroup) {
            const float* in = intensities + p * n;
            float* out = weightFractions + p * n;
            bool fault[pixelGroup] = {};
            if (method == Method::semiquant)
                firstStageGroup<pixelGroup>(in, out, fault);
            else if (method == Method::thinfilm)
                thinfilmGroup<pixelGroup>(in, out, fault);
            else
                zafGroup<pixelGroup>(in, out, fault);
            // A pixel without a value or with a fault is decided on its own.
            for (std::size_t g = 0; g < pixelGroup; ++g)
                outcomes[p + g] = !fault[g] ? PixelOutcome::value : quantifyPixel(in + g * n, out + g * n);
        }
    for (; p < count; ++p) outcomes[p] = quantifyPixel(intensities + p * n, weightFractions + p * n);
}

}  // namespace xq
