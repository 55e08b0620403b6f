// Composition maps without standards: a two-phase steel comes back pixel by pixel from the
// computed pure-element intensities, and a pixel like the map's mean spectrum gets the standardless
// analysis of that spectrum alone to the bit (binned: of the summed pixels).
#include "xquant/standardless_map.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "standards/simulated_standards.h"
#include "support/spectrum_cube.h"

namespace xq {
namespace {

using standards::testing::Measurement;
using testing::Cube;
using testing::cubeOf;
using testing::Maps;
using testing::mapOf;

// Chromium and iron are in both phases and nickel in one, so the map must also give close to zero
// for an element that it fits but the pixel lacks.
const xpp::Material austenite = {{24, 0.18}, {26, 0.72}, {28, 0.10}};
const xpp::Material ferrite = {{24, 0.12}, {26, 0.88}};

/// A pixel's spectrum as its EMSA file would hold it: probe current 1 nA, the detector's solid angle.
spectrum::EmsaSpectrum pixelOf(const xpp::Material& material, double liveTimeS, std::uint64_t draw) {
    // The probe current and solid angle come from the simulation's own settings, not from the
    // returned spectrum. Both are needed for an absolute scale: without them the raw total could
    // not be expected to be 1.
    Measurement m;
    m.liveTimeS = liveTimeS;
    m.drawNumber = draw;
    const standards::MeasuredSpectrum s = standards::testing::simulatedSpectrum("pixel.msa", material, m);
    spectrum::EmsaSpectrum e;
    e.title = s.label;
    e.counts = s.counts;
    e.offsetEv = s.offsetEv;
    e.gainEv = s.gainEv;
    e.beamKv = s.beamKv;
    e.takeOffDeg = s.takeOffDeg;
    e.fwhmMnKaEv = s.fwhmMnKaEv;
    e.liveTimeS = s.liveTimeS;
    e.probeCurrentNa = m.probeCurrentNa;
    e.solidAngleSr = standards::testing::simulatedSolidAngleSr;
    return e;
}

// The same header in the form the map settings take. Beam energy, live time and probe current are
// dereferenced unchecked, so they must be set, as pixelOf does. The dose is their product in nA s:
// 20 s at 1 nA gives 20.
standards::MeasuredSpectrum headerOf(const spectrum::EmsaSpectrum& e) {
    standards::MeasuredSpectrum s;
    s.label = e.title;
    s.counts = e.counts;
    s.offsetEv = e.offsetEv;
    s.gainEv = e.gainEv;
    s.beamKv = *e.beamKv;
    s.takeOffDeg = e.takeOffDeg;
    s.fwhmMnKaEv = e.fwhmMnKaEv;
    s.liveTimeS = *e.liveTimeS;
    s.dose = *e.liveTimeS * *e.probeCurrentNa;
    return s;
}

// Naming the elements keeps nickel in the fit for ferrite pixels too, and fixes the order in which
// the maps report them.
standardless::SpectrumAnalysisOptions steelOptions() {
    standardless::SpectrumAnalysisOptions o;
    o.elements = {24, 26, 28};
    o.detector = detector::namedDetector(detector::defaultDetectorName);
    return o;
}

TEST(StandardlessMap, TwoPhasesComeBackFromThePhysicsAlone) {
    const std::size_t rows = 3, columns = 4;
    std::vector<std::vector<double>> pixels;
    for (std::size_t p = 0; p < rows * columns; ++p)
        pixels.push_back(pixelOf(p % columns < 2 ? austenite : ferrite, 20, 300 + p).counts);
    const Cube cube = cubeOf(pixels, rows, columns);
    // A ferrite spectrum serves as header for both phases; what they share is the calibration,
    // dose and geometry. It is passed twice, converted for the map settings and as EMSA for the
    // analysis, and the two must describe the same recording.
    const spectrum::EmsaSpectrum header = pixelOf(ferrite, 20, 1);
    SpectrumMapSettings settings;
    settings.pixel = headerOf(header);
    const SpectrumMapQuantifier q(settings, cube.image(), 2, {}, standardlessPixelAnalysis(steelOptions(), header));
    ASSERT_EQ(q.reported(), (std::vector<int>{24, 26, 28}));
    EXPECT_TRUE(q.analysis().hasTotal());
    const Maps m = mapOf(q, cube.image());
    ASSERT_EQ(m.summary.withValue, rows * columns);
    for (std::size_t p = 0; p < rows * columns; ++p) {
        const xpp::Material& phase = p % columns < 2 ? austenite : ferrite;
        for (std::size_t i = 0; i < 3; ++i) {
            // Stays 0 for an element the phase does not list, which is nickel in the ferrite.
            double want = 0;
            for (const xpp::Constituent& c : phase)
                if (c.atomicNumber == q.reported()[i]) want = c.massFraction;
            const double got = m.fractions[p * 3 + i], sigma = m.sigmas[p * 3 + i];
            // Nickel absent from the ferrite: its negative fitted counts give it nothing.
            ASSERT_TRUE(want > 0 ? sigma > 0 : sigma >= 0) << "pixel " << p;
            // Four sigmas for the counting noise plus 0.005 for the rest, which also covers pixels
            // where nickel is reported as 0 with a sigma of 0.
            EXPECT_NEAR(got, want, 4 * sigma + 0.005) << "pixel " << p << " " << xpp::symbolOf(q.reported()[i]);
        }
        // Dose and solid angle known: the raw total is the physics' own, 1.
        EXPECT_NEAR(m.totals[p], 1, 0.03) << "pixel " << p;
        EXPECT_GT(m.chis[p], 0);
    }
}

TEST(StandardlessMap, APixelLikeTheMeanIsTheSingleAnalysisToTheBitAndBinnedPixelsAreTheirSums) {
    const spectrum::EmsaSpectrum pixel = pixelOf(austenite, 10, 17);
    const Cube cube = cubeOf(std::vector<std::vector<double>>(16, pixel.counts), 4, 4);
    for (const std::size_t bin : {1u, 2u}) {
        SCOPED_TRACE("bin " + std::to_string(bin));
        SpectrumMapSettings settings;
        settings.pixel = headerOf(pixel);
        settings.bin = bin;
        const SpectrumMapQuantifier q(settings, cube.image(), 2, {}, standardlessPixelAnalysis(steelOptions(), pixel));
        const Maps m = mapOf(q, cube.image());
        // At bin 2 the reference has four times the counts and four times the live time. The
        // current is unchanged, so the dose grows fourfold too and the total stays near 1; scaling
        // the counts alone would raise it to about 4.
        spectrum::EmsaSpectrum alone = pixel;
        for (double& count : alone.counts) count *= double(bin * bin);
        *alone.liveTimeS *= double(bin * bin);
        const standardless::SpectrumAnalysis single = standardless::analyseSpectrum(alone, steelOptions());
        ASSERT_EQ(m.summary.withValue, 16 / (bin * bin));
        for (std::size_t p = 0; p < 16 / (bin * bin); ++p) {
            for (std::size_t i = 0; i < 3; ++i) {
                // Compared without a tolerance or a cast, so the map has to follow the same
                // arithmetic as the single analysis, for the sigmas and the total as well.
                EXPECT_EQ(m.fractions[p * 3 + i], single.result.elements[i].massFraction);
                EXPECT_EQ(m.sigmas[p * 3 + i], single.result.elements[i].massFractionSigma);
            }
            EXPECT_EQ(m.totals[p], *single.result.analyticalTotal);
        }
    }
}

}  // namespace
}  // namespace xq
