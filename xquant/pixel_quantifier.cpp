// Per-pixel quantification with the composition-free terms formed once per map. Each method's
// pixels run its own apply (the code the programs run) in the shortcut or lane arithmetic, so a
// pixel's weight fractions are those of the whole computation bit for bit; where a shortcut meets
// a fault it hands the pixel to the whole computation, which then decides it.
#include "xquant/pixel_quantifier.h"

#include <cmath>
#include <cstddef>
#include <limits>
#include <string>

#include "framework/arithmetic.h"
#include "framework/checked_math.h"
#include "framework/run.h"
#include "microquant/quantification.h"
#include "semiquant/concentrations.h"
#include "thinfilm/quantification.h"
#include "zaf/refinement.h"

namespace xq {

namespace {

constexpr float noValue = std::numeric_limits<float>::quiet_NaN();

// The lane forms are compiled for each kind of x86-64 processor (SSE2, AVX2, AVX-512) with all they
// call inlined, and the one for the running processor is chosen when the program starts. The
// operations and their order are the same in each; floating-point contraction is off, so every
// lane's value is the same bit for bit.
#if defined(__GNUC__) && !defined(__clang__) && defined(__x86_64__)
#define XQ_FOR_EACH_PROCESSOR __attribute__((target_clones("default", "arch=x86-64-v3", "arch=x86-64-v4"), flatten))
#else
#define XQ_FOR_EACH_PROCESSOR
#endif
using Lanes8 = LaneArithmetic<pixelLanes>;

/// Screens pixelLanes pixels of n intensities: a lane is flagged where an intensity gives the pixel
/// no value (negative, not a number, too large to be listed), where all are 0, and, if
/// `firstMustCount`, where the first is 0.
void screenLanes(const float* intensities, std::size_t n, bool firstMustCount, unsigned* faults) {
    for (std::size_t g = 0; g < pixelLanes; ++g) {
        unsigned fault = 0, anyCounts = 0;
        for (std::size_t i = 0; i < n; ++i) {
            const float intensity = intensities[g * n + i];
            fault |= static_cast<unsigned>(!(intensity >= 0 && intensity < largestListedIntensity));
            anyCounts |= static_cast<unsigned>(intensity != 0);
        }
        fault |= anyCounts ^ 1u;
        if (firstMustCount) fault |= static_cast<unsigned>(intensities[g * n] == 0);
        faults[g] |= fault;
    }
}

/// The intensities of pixelLanes pixels (pixel after pixel) as lanes, indexed like the element table.
void gatherLanes(const float* intensities, std::size_t n, Lanes8::Kept* lanes) {
    for (std::size_t i = 0; i < n; ++i)
        for (std::size_t g = 0; g < pixelLanes; ++g) lanes[i + 1].lane[g] = intensities[g * n + i];
}

void scatterLanes(const Lanes8& a, const Lanes8::Kept* lanes, std::size_t n, float* weightFractions, bool* fault) {
    for (std::size_t i = 0; i < n; ++i)
        for (std::size_t g = 0; g < pixelLanes; ++g) weightFractions[g * n + i] = lanes[i + 1].lane[g];
    for (std::size_t g = 0; g < pixelLanes; ++g) fault[g] = a.faults[g] != 0;
}

XQ_FOR_EACH_PROCESSOR
void zafLanes(const zaf::Prepared& prepared, const float* intensities, float* weightFractions, bool* fault) {
    const std::size_t n = static_cast<std::size_t>(prepared.refinement.elementCount);
    Lanes8 a;
    screenLanes(intensities, n, false, a.faults);
    Lanes8::Kept in[maxElements + 1], kRatio[maxElements + 1], c[maxElements + 1];
    gatherLanes(intensities, n, in);
    zaf::apply(a, prepared, in, kRatio, c);
    scatterLanes(a, c, n, weightFractions, fault);
}

XQ_FOR_EACH_PROCESSOR
void semiquantLanes(const semiquant::Prepared& prepared, const float* intensities, float* weightFractions,
                    bool* fault) {
    const std::size_t n = static_cast<std::size_t>(prepared.elementCount);
    Lanes8 a;
    screenLanes(intensities, n, false, a.faults);
    Lanes8::Kept in[maxElements + 1], c[maxElements + 1];
    gatherLanes(intensities, n, in);
    semiquant::applyTo(a, prepared, in, c);
    scatterLanes(a, c, n, weightFractions, fault);
}

XQ_FOR_EACH_PROCESSOR
void thinfilmLanes(const thinfilm::Prepared& prepared, const float* intensities, float* weightFractions,
                   bool* fault) {
    const std::size_t n = static_cast<std::size_t>(prepared.tables.elementCount);
    Lanes8 a;
    // thinfilm has no value without counts on its first line
    screenLanes(intensities, n, true, a.faults);
    Lanes8::Kept in[maxElements + 1], intensityRatio[maxElements + 1], concentrationRatio[maxElements + 1],
        c[maxElements + 1], ratioSum;
    gatherLanes(intensities, n, in);
    thinfilm::applyRatios(a, prepared, in, intensityRatio, concentrationRatio, ratioSum, c);
    scatterLanes(a, c, n, weightFractions, fault);
}

XQ_FOR_EACH_PROCESSOR
void microquantShortcut(const microquant::Prepared& prepared, const float* intensities, float* weightFractions) {
    const int n = prepared.elements.elementCount;
    PerElement in{};
    for (int i = 1; i <= n; ++i) in[i] = intensities[i - 1];
    ShortcutArithmetic a;
    microquant::Quantification result;
    microquant::iterateIn(a, prepared, in, microquant::maxCorrectionPasses, result);
    for (int i = 1; i <= n; ++i) weightFractions[i - 1] = result.weightFraction[i];
}

class ZafPixels : public PixelMethod {
public:
    explicit ZafPixels(zaf::Prepared prepared) : prepared_(std::move(prepared)) {}
    void applyShortcut(const float* intensities, float* weightFractions) const override {
        const int n = prepared_.refinement.elementCount;
        PerElement in{}, kRatio{}, c{};
        for (int i = 1; i <= n; ++i) in[i] = intensities[i - 1];
        ShortcutArithmetic a;
        zaf::apply(a, prepared_, in.data(), kRatio.data(), c.data());
        for (int i = 1; i <= n; ++i) weightFractions[i - 1] = c[i];
    }
    bool applyLanes(const float* intensities, float* weightFractions, bool* fault) const override {
        zafLanes(prepared_, intensities, weightFractions, fault);
        return true;
    }

private:
    zaf::Prepared prepared_;
};

class SemiquantPixels : public PixelMethod {
public:
    explicit SemiquantPixels(semiquant::Prepared prepared) : prepared_(std::move(prepared)) {}
    void applyShortcut(const float* intensities, float* weightFractions) const override {
        const int n = prepared_.elementCount;
        PerElement in{}, c{};
        for (int i = 1; i <= n; ++i) in[i] = intensities[i - 1];
        ShortcutArithmetic a;
        semiquant::applyTo(a, prepared_, in.data(), c.data());
        for (int i = 1; i <= n; ++i) weightFractions[i - 1] = c[i];
    }
    bool applyLanes(const float* intensities, float* weightFractions, bool* fault) const override {
        semiquantLanes(prepared_, intensities, weightFractions, fault);
        return true;
    }

private:
    semiquant::Prepared prepared_;
};

class ThinfilmPixels : public PixelMethod {
public:
    explicit ThinfilmPixels(thinfilm::Prepared prepared) : prepared_(std::move(prepared)) {}
    void applyShortcut(const float* intensities, float* weightFractions) const override {
        const int n = prepared_.tables.elementCount;
        PerElement in{}, intensityRatio{}, concentrationRatio{}, c{};
        float ratioSum = 0;
        for (int i = 1; i <= n; ++i) in[i] = intensities[i - 1];
        ShortcutArithmetic a;
        thinfilm::applyRatios(a, prepared_, in.data(), intensityRatio.data(), concentrationRatio.data(), ratioSum,
                              c.data());
        for (int i = 1; i <= n; ++i) weightFractions[i - 1] = c[i];
    }
    bool applyLanes(const float* intensities, float* weightFractions, bool* fault) const override {
        thinfilmLanes(prepared_, intensities, weightFractions, fault);
        return true;
    }

private:
    thinfilm::Prepared prepared_;
};

class MicroquantPixels : public PixelMethod {
public:
    explicit MicroquantPixels(microquant::Prepared prepared) : prepared_(std::move(prepared)) {}
    void applyShortcut(const float* intensities, float* weightFractions) const override {
        microquantShortcut(prepared_, intensities, weightFractions);
    }
    // Its passes differ in number from pixel to pixel: no lane form.
    bool applyLanes(const float*, float*, bool*) const override { return false; }

private:
    microquant::Prepared prepared_;
};

/// The method's composition-free terms for the map's lines, or none where the method has no
/// shortened path for them.
std::shared_ptr<const PixelMethod> pixelMethodOf(const MapSettings& s, const ElementTable& table) {
    const bool fromKRatios = s.options.kRatioInput;
    const auto anyZero = [&table](const PerElement& values) {
        for (int i = 1; i <= table.elementCount; ++i)
            if (values[static_cast<std::size_t>(i)] == 0) return true;
        return false;
    };
    switch (s.options.method) {
        case Method::zafquant: {
            zaf::Prepared prepared = zaf::prepare(table, s.conditions, s.layers, fromKRatios);
            if (!fromKRatios && anyZero(prepared.firstStage.pureIntensity)) return nullptr;
            return std::make_shared<ZafPixels>(std::move(prepared));
        }
        case Method::semiquant: {
            semiquant::Prepared prepared = semiquant::prepare(table, s.conditions, s.layers);
            if (anyZero(prepared.pureIntensity)) return nullptr;
            return std::make_shared<SemiquantPixels>(std::move(prepared));
        }
        case Method::microquant: {
            if (fromKRatios) return nullptr;
            return std::make_shared<MicroquantPixels>(microquant::prepare(table, s.conditions, s.options.spectrometer));
        }
        case Method::thinfilm:
            return std::make_shared<ThinfilmPixels>(thinfilm::prepare(table, s.conditions, s.layers));
    }
    return nullptr;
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
    // A term that depends on the lines and conditions alone fails for every pixel: as the program
    // would refuse any analysis of them, the map is refused with its message.
    method_ = pixelMethodOf(settings_, probe.table);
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

PixelOutcome PixelQuantifier::quantifyPixel(const float* intensities, float* weightFractions) const {
    const PixelOutcome screened = screen(intensities, weightFractions);
    if (screened != PixelOutcome::value) return screened;
    if (!method_) return quantifyPixelPlainly(intensities, weightFractions);
    try {
        method_->applyShortcut(intensities, weightFractions);
        return PixelOutcome::value;
    } catch (const ShortcutFault&) {
        // decided below by the whole computation
    } catch (const AnalysisError&) {
        // likewise
    }
    return quantifyPixelPlainly(intensities, weightFractions);
}

void PixelQuantifier::quantifyPixels(const float* intensities, float* weightFractions, std::size_t count,
                                     PixelOutcome* outcomes) const {
    const std::size_t n = static_cast<std::size_t>(lineCount());
    std::size_t p = 0;
    if (method_)
        for (; p + pixelLanes <= count; p += pixelLanes) {
            const float* in = intensities + p * n;
            float* out = weightFractions + p * n;
            bool fault[pixelLanes] = {};
            if (!method_->applyLanes(in, out, fault)) break;
            // A pixel without a value or with a fault is decided on its own.
            for (std::size_t g = 0; g < pixelLanes; ++g)
                outcomes[p + g] = !fault[g] ? PixelOutcome::value : quantifyPixel(in + g * n, out + g * n);
        }
    for (; p < count; ++p) outcomes[p] = quantifyPixel(intensities + p * n, weightFractions + p * n);
}

}  // namespace xq
