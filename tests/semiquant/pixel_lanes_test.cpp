// The lane forms of the map methods against the whole computation of each pixel: every line count
// (the shuffled ones 2, 4 and 8 and the others), pixels without a value and pixels whose arithmetic
// fails in every lane of a group, on every kind of processor this one is, bit for bit.
#include <gtest/gtest.h>

#include <cstring>
#include <limits>
#include <random>
#include <vector>

#include "core/element_identity.h"
#include "core/pixel_lanes.h"
#include "xquant/pixel_quantifier.h"

namespace xq {
namespace {

bool sameBits(float a, float b) { return std::memcmp(&a, &b, sizeof a) == 0; }

// K lines all excited at 20 kV, with intensities of their size.
constexpr const char* symbols[] = {"NA", "MG", "AL", "SI", "P",  "S",  "K",  "CA",
                                   "TI", "V",  "CR", "MN", "FE", "CO", "NI", "CU"};

MapSettings settingsOf(Method method, std::size_t lineCount) {
    MapSettings s;
    s.options.method = method;
    for (std::size_t i = 0; i < lineCount; ++i) {
        ElementEntry& e = s.lines[++s.lines.elementCount];
        e.symbol = symbols[i];
        e.atomicNumber = static_cast<float>(lookUpSymbol(e.symbol));
        e.lineName = "K  ";
        e.lineCode = lineCodeOf(e.lineName, LineCodes{1, 2, 3});
    }
    s.conditions = readConditionsText("Cond.dat", "20\r\n0\r\n40\r\n0\r\n", method);
    s.layers = readDetectorText("spt.dat", "8\r\n0.02\r\n0.1\r\n0.3\r\n");
    return s;
}

/// Runs the lanes as one kind of processor while it lives.
class LanesAs {
public:
    explicit LanesAs(LaneProcessor processor) { chooseLaneProcessor(processor); }
    ~LanesAs() { chooseLaneProcessor(bestLaneProcessor()); }
    LanesAs(const LanesAs&) = delete;
    LanesAs& operator=(const LanesAs&) = delete;
};

const char* nameOf(LaneProcessor processor) {
    switch (processor) {
        case LaneProcessor::baseline:
            return "x86-64";
        case LaneProcessor::avx2:
            return "x86-64-v3";
        case LaneProcessor::avx512:
            return "x86-64-v4";
    }
    return "";
}

void expectWholeComputations(LaneProcessor processor) {
    const LanesAs lanesAs(processor);
    constexpr float nan = std::numeric_limits<float>::quiet_NaN();
    constexpr float inf = std::numeric_limits<float>::infinity();
    constexpr float tiny = std::numeric_limits<float>::denorm_min();
    for (const Method method : {Method::semiquant, Method::zafquant, Method::thinfilm}) {
        for (std::size_t n = 1; n <= std::size(symbols); ++n) {
            const PixelQuantifier quantifier(settingsOf(method, n));
            // Six groups of lanes and a few pixels beyond: the last ones go one at a time.
            const std::size_t pixels = 6 * pixelLanes + 5;
            std::mt19937 generator(static_cast<unsigned>(n));
            std::uniform_real_distribution<float> counts(0.0f, 20000.0f);
            std::vector<float> in(pixels * n);
            for (float& value : in) value = counts(generator);
            const auto pixel = [&](std::size_t p) { return &in[p * n]; };
            // Without a value, at the edges of the lanes' vectors and within them.
            pixel(0)[n - 1] = nan;
            pixel(pixelLanes - 1)[0] = -1;
            pixel(pixelLanes / 2)[n / 2] = inf;
            pixel(pixelLanes / 2 + 1)[0] = largestListedIntensity;
            pixel(pixelLanes + 3)[0] = 0;  // thinfilm: no counts on the first line
            for (std::size_t i = 0; i < n; ++i) pixel(pixelLanes + 5)[i] = 0;
            // Counts so small that every relative intensity rounds to 0: a group where every lane
            // is decided on its own, and single such pixels among others.
            for (std::size_t p = 2 * pixelLanes; p < 3 * pixelLanes; ++p)
                for (std::size_t i = 0; i < n; ++i) pixel(p)[i] = tiny;
            for (std::size_t i = 0; i < n; ++i) pixel(3 * pixelLanes + 7)[i] = tiny;
            pixel(4 * pixelLanes + 2)[n - 1] = tiny * 3;
            // The largest counts that are listed, and one line alone.
            for (std::size_t i = 0; i < n; ++i) pixel(4 * pixelLanes + 9)[i] = 9999999;
            for (std::size_t i = 1; i < n; ++i) pixel(5 * pixelLanes)[i] = 0;

            std::vector<float> together(in.size());
            std::vector<PixelOutcome> outcomes(pixels);
            quantifier.quantifyPixels(in.data(), together.data(), pixels, outcomes.data());
            std::vector<float> plain(n);
            for (std::size_t p = 0; p < pixels; ++p) {
                const PixelOutcome expected = quantifier.quantifyPixelPlainly(pixel(p), plain.data());
                ASSERT_EQ(outcomes[p], expected) << nameOf(processor) << " " << methodName(method) << " " << n << " lines, pixel " << p;
                for (std::size_t i = 0; i < n; ++i)
                    ASSERT_TRUE(sameBits(together[p * n + i], plain[i]))
                        << nameOf(processor) << " " << methodName(method) << " " << n << " lines, pixel " << p
                        << " line " << i << ": "
                        << together[p * n + i] << " against " << plain[i];
            }
        }
    }
}

TEST(PixelLanes, EveryLineCountGivesEachPixelItsWholeComputation) {
    for (const LaneProcessor processor : {LaneProcessor::baseline, LaneProcessor::avx2, LaneProcessor::avx512})
        if (processor <= bestLaneProcessor()) expectWholeComputations(processor);
}

}  // namespace
}  // namespace xq
