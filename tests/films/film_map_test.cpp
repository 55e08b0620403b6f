// Thin-film maps: a film of two phases of their own composition and mass thickness comes back
// pixel by pixel by the zeta-factor method against thin standards, and a pixel like the map's
// mean spectrum gets the single analysis's values to the bit (binned: those of the summed pixels).
#include "xquant/film_map.h"

#include <gtest/gtest.h>

#include <cmath>
#include <sstream>
#include <string>
#include <vector>

#include "cli/command_line.h"
#include "films/thin_film_request.h"
#include "simulated_films.h"
#include "standards/material_text.h"
#include "support/spectrum_cube.h"
#include "support/temp_dir.h"
#include "xquant/map_files.h"

namespace xq::films {
namespace {

using testing::FilmSample;
using xq::testing::Cube;
using xq::testing::cubeOf;
using xq::testing::Maps;
using xq::testing::mapOf;
using xq::testing::npyOf;

// Two phases of an FeNi film: the thinner one iron-rich, the thicker one nickel-rich.
FilmSample phase(bool ironRich, std::uint64_t draw) {
    // With the default made-up sensitivity, iron taken as a K line gives 4e12 x (1 + 0.04 x 26) =
    // 8.16e12, so an iron-rich pixel holds about 8.16e12 x 0.0005 x 0.7 x 20e-6 = 57,000 iron
    // counts before absorption. The short live time therefore still leaves enough counts for
    // tolerances of a few sigma. Tilt, placement and live time are the same for both phases,
    // because a map has one header for its pixels.
    FilmSample s;
    s.material = ironRich ? xpp::Material{{26, 0.7}, {28, 0.3}} : xpp::Material{{26, 0.35}, {28, 0.65}};
    s.massThickness = ironRich ? 20e-6 : 45e-6;
    s.tilt = {10, 0};
    s.placement = {20, 0};
    s.liveTimeS = 0.0005;
    s.continuumAt1Kev = 300;
    s.drawNumber = draw;
    return s;
}

// A pure film of 30e-6 g/cm2, stated again as 30 micrograms per cm2 for the request; the two
// numbers must change together, or the zeta factors and the mass thicknesses scale wrongly. Twenty
// seconds give billions of counts, so the standards add next to no noise. The draws 126 and 128
// are not used by the pixels here, which keeps the noise of standard and film independent.
ThinStandard standardOf(int z) {
    FilmSample s;
    s.material = xpp::pureElement(z);
    s.massThickness = 30e-6;
    s.placement = {20, 0};
    s.liveTimeS = 20;
    s.drawNumber = 100 + z;
    ThinStandard standard;
    standard.atomicNumber = z;
    standard.spectra = {testing::sampleFilmSpectrum(s, xpp::symbolOf(z) + ".msa")};
    standard.massThicknessUgCm2 = 30;
    return standard;
}

// The map and the single analysis it is compared with both take their request from here. Standards
// with fixed draw numbers make repeated calls equal, which the comparison to the bit relies on.
// The fixed density turns mass thickness into thickness without an estimate from the composition.
ThinFilmRequest zetaRequest() {
    ThinFilmRequest r;
    r.method = FilmMethod::zeta;
    r.standards = {standardOf(26), standardOf(28)};
    r.densityGcm3 = 8;
    return r;
}

// Pixels run row by row, so p % columns is the column: columns 0 and 1 are iron-rich and 2 and 3
// nickel-rich. Drawing with 1000 + p gives neighbouring pixels of one phase different noise.
TEST(FilmMap, TwoPhasesOfTheirOwnThicknessComeBackPixelByPixel) {
    const std::size_t rows = 3, columns = 4;
    std::vector<std::vector<double>> pixels;
    for (std::size_t p = 0; p < rows * columns; ++p)
        pixels.push_back(testing::sampleSpectrum(phase(p % columns < 2, 1000 + p), "pixel").counts);
    const Cube cube = cubeOf(pixels, rows, columns);
    // One spectrum stands for the header of the whole cube. It may come from either phase, since
    // both were recorded with the same calibration, dose and geometry.
    FilmSpectrum header = testing::sampleFilmSpectrum(phase(true, 1), "cube.npy");
    SpectrumMapSettings settings;
    settings.pixel = header.spectrum;
    const SpectrumMapQuantifier q(settings, cube.image(), 2, {}, filmPixelAnalysis(zetaRequest(), header));
    ASSERT_EQ(q.reported(), (std::vector<int>{26, 28}));
    // The zeta method has no separate total to report: what the summed intensities say about the
    // amount of material appears as the mass thickness in the extra maps.
    EXPECT_FALSE(q.analysis().hasTotal());
    EXPECT_EQ(q.analysis().extraMaps(), filmExtraMaps);
    const Maps m = mapOf(q, cube.image());
    ASSERT_EQ(m.summary.withValue, rows * columns);
    // The maps are flat arrays with the pixel as the slower index: two values a pixel in fractions
    // and sigmas, in the order of reported(), and four in extras, namely mass thickness, its
    // sigma, thickness and its sigma.
    for (std::size_t p = 0; p < rows * columns; ++p) {
        // Draw number 0 is a placeholder: no spectrum is made from this sample, which just
        // supplies the true composition and mass thickness.
        const FilmSample truth = phase(p % columns < 2, 0);
        for (std::size_t i = 0; i < 2; ++i) {
            const double got = m.fractions[p * 2 + i], sigma = m.sigmas[p * 2 + i];
            ASSERT_GT(sigma, 0) << "pixel " << p;
            // Four sigmas cover the counting noise; the constant 0.003 leaves room for small
            // systematic differences between the simulated and the fitted spectrum.
            EXPECT_NEAR(got, truth.material[i].massFraction, 4 * sigma + 0.003) << "pixel " << p << " element " << i;
        }
        // The extra map is in micrograms per cm2, hence the factor 1e6 on the truth: 20 for the
        // iron-rich phase and 45 for the other. At 8 g/cm3 these are 20e-6 / 8 x 1e7 = 25 nm and
        // 56.25 nm.
        const double rhoT = m.extras[p * 4], rhoTSigma = m.extras[p * 4 + 1];
        EXPECT_NEAR(rhoT, truth.massThickness * 1e6, 4 * rhoTSigma + 0.005 * truth.massThickness * 1e6) << "pixel " << p;
        // The thickness at the density given: rho t / rho.
        EXPECT_NEAR(m.extras[p * 4 + 2], rhoT * 1e-6 / 8 * 1e7, 1e-3 * m.extras[p * 4 + 2]) << "pixel " << p;
        EXPECT_GT(m.extras[p * 4 + 3], 0);
        EXPECT_GT(m.chis[p], 0);
    }
}

TEST(FilmMap, APixelLikeTheMeanIsTheSingleAnalysisToTheBitAndBinnedPixelsAreTheirSums) {
    const spectrum::EmsaSpectrum pixel = testing::sampleSpectrum(phase(false, 9), "pixel.msa");
    // Sixteen copies of one spectrum make the mean spectrum equal to each pixel, the condition
    // under which map and single analysis must agree exactly.
    const Cube cube = cubeOf(std::vector<std::vector<double>>(16, pixel.counts), 4, 4);
    for (const std::size_t bin : {1u, 2u}) {
        SCOPED_TRACE("bin " + std::to_string(bin));
        const FilmSpectrum header = filmSpectrum(pixel, "cube.npy", {}, true);
        SpectrumMapSettings settings;
        settings.pixel = header.spectrum;
        settings.bin = bin;
        const SpectrumMapQuantifier q(settings, cube.image(), 2, {}, filmPixelAnalysis(zetaRequest(), header));
        const Maps m = mapOf(q, cube.image());
        // The reference for a binned pixel is the sum of bin x bin equal pixels. Counts and dose
        // have to grow together: at bin 2, four times the counts over the dose of one pixel would
        // give about four times the mass thickness. Factors of 1 and 4 are exact in binary, so the
        // scaling itself brings in no rounding that could spoil the comparison.
        FilmSpectrum alone = header;
        for (double& count : alone.spectrum.counts) count *= double(bin * bin);
        alone.spectrum.dose *= double(bin * bin);
        alone.spectrum.liveTimeS *= double(bin * bin);
        const FilmReport single = analyseThinFilm(zetaRequest(), {alone});
        ASSERT_EQ(m.summary.withValue, 16 / (bin * bin));
        for (std::size_t p = 0; p < 16 / (bin * bin); ++p) {
            for (std::size_t i = 0; i < 2; ++i) {
                // The single analysis is narrowed to float before the comparison, so equality to
                // the bit holds at float precision here and in the extra maps below.
                EXPECT_EQ(m.fractions[p * 2 + i], float(single.result.elements[i].massFraction.value));
                EXPECT_EQ(m.sigmas[p * 2 + i], float(single.result.elements[i].massFraction.sigma));
            }
            EXPECT_EQ(m.extras[p * 4], float(single.result.massThickness->value * 1e6));
            EXPECT_EQ(m.extras[p * 4 + 1], float(single.result.massThickness->sigma * 1e6));
            EXPECT_EQ(m.extras[p * 4 + 2], float(single.result.thicknessNm->value));
            EXPECT_EQ(m.extras[p * 4 + 3], float(single.result.thicknessNm->sigma));
        }
    }
}

// Pixel 0 is good and the other three each fail for a different cause, so a count that lands under
// the wrong cause shows up as a 0 or a 2.
TEST(FilmMap, PixelsWithoutAFilmAreNaNCountedByCauseAndAMapWithoutAnyIsRefused) {
    const spectrum::EmsaSpectrum pixel = testing::sampleSpectrum(phase(true, 3), "pixel.msa");
    std::vector<std::vector<double>> pixels(4, pixel.counts);
    pixels[1].assign(pixel.counts.size(), 0.0);                 // an empty pixel
    pixels[2][300] = -1;                                        // a negative count
    pixels[3].assign(pixel.counts.size(), 0.0);                 // counts below the fitted energies alone:
    pixels[3][5] = 1000;                                        // no line of the film has any
    const Cube cube = cubeOf(pixels, 2, 2);
    const FilmSpectrum header = filmSpectrum(pixel, "cube.npy", {}, true);
    SpectrumMapSettings settings;
    settings.pixel = header.spectrum;
    const SpectrumMapQuantifier q(settings, cube.image(), 2, {}, filmPixelAnalysis(zetaRequest(), header));
    const Maps m = mapOf(q, cube.image());
    EXPECT_EQ(m.summary.withValue, 1u);
    EXPECT_EQ(m.summary.tooFewCounts, 1u);
    EXPECT_EQ(m.summary.badCounts, 1u);
    EXPECT_EQ(m.summary.refused, 1u);
    // The index counts from zero in row order: 1 is the empty pixel, the first of the three
    // without a value.
    EXPECT_EQ(m.summary.firstRefusedPixel, 1u);
    for (const std::size_t p : {1u, 2u, 3u}) {
        EXPECT_TRUE(std::isnan(m.fractions[p * 2]) && std::isnan(m.sigmas[p * 2 + 1])) << "pixel " << p;
        for (std::size_t x = 0; x < 4; ++x) EXPECT_TRUE(std::isnan(m.extras[p * 4 + x])) << "pixel " << p;
    }
    // The good pixel keeps its values although its neighbours, which also enter the mean spectrum,
    // are bad.
    EXPECT_TRUE(std::isfinite(m.extras[0]));
    // Only bare pixels: no pixel has a value, which the map's files refuse with the reason.
    const Cube bareCube = cubeOf(std::vector<std::vector<double>>(2, pixels[3]), 1, 2);
    // Building the quantifier and running the map must both get through without an exception even
    // here; the refusal comes afterwards, from the summary.
    const SpectrumMapQuantifier none(settings, bareCube.image(), 1, {}, filmPixelAnalysis(zetaRequest(), header));
    const Maps nothing = mapOf(none, bareCube.image());
    EXPECT_EQ(nothing.summary.withValue, 0u);
    try {
        refuseMapWithoutValue(nothing.summary);
        FAIL();
    } catch (const AnalysisError& e) {
        EXPECT_NE(std::string(e.what()).find("No pixel of the map has a value"), std::string::npos) << e.what();
    }
}

TEST(FilmMapCommand, ThinFilmAndStandardlessMapsOfACube) {
    xq::testing::TempDir dir;
    const std::size_t rows = 2, columns = 3;
    std::vector<std::vector<double>> pixels;
    for (std::size_t p = 0; p < rows * columns; ++p)
        pixels.push_back(testing::sampleSpectrum(phase(p % columns < 2, 50 + p), "pixel").counts);
    dir.write("cube.npy", npyOf(cubeOf(pixels, rows, columns)));
    dir.write("pixel.msa", spectrum::emsaText(testing::sampleSpectrum(phase(true, 1), "pixel.msa")));
    // The same films and draws as standardOf makes, but written as files, since the command reads
    // its standards from disk.
    for (const int z : {26, 28}) {
        FilmSample s;
        s.material = xpp::pureElement(z);
        s.massThickness = 30e-6;
        s.placement = {20, 0};
        s.liveTimeS = 20;
        s.drawNumber = 100 + z;
        dir.write(xpp::symbolOf(z) + ".msa", spectrum::emsaText(testing::sampleSpectrum(s, xpp::symbolOf(z) + ".msa")));
    }
    const auto path = [&](const std::string& name) { return (dir.path() / name).string(); };
    // Returns the exit status and hands back the error stream, which is also where a successful
    // run prints its pixel summary. Standard output is dropped.
    const auto run = [](const std::vector<std::string>& arguments, std::string& err) {
        std::ostringstream out, errors;
        const int status = runXquant(arguments, out, errors, false);
        err = errors.str();
        return status;
    };
    std::string err;
    ASSERT_EQ(run({"map", "quantify", "--thin-film", "--zeta", "--standard", "FE=" + path("FE.msa") + ":Fe:30",
                   "--standard", "NI=" + path("NI.msa") + ":Ni:30", "--density", "8", "--calibration",
                   path("pixel.msa"), "--threads", "2", path("cube.npy"), path("film.npy")},
                  err),
              0)
        << err;
    EXPECT_NE(err.find("6 pixels, 6 with a value"), std::string::npos) << err;
    // The second argument is the length of the last axis: 2 elements for the fractions, but the
    // number of columns for the mass thickness, which has no element axis.
    const MapArray fractions = readNpyMap(path("film.npy"), 2);
    EXPECT_EQ(fractions.shape, (std::vector<std::size_t>{rows, columns, 2}));
    const MapArray rhoT = readNpyMap(path("film-rhot.npy"), columns);  // rows x columns
    for (std::size_t p = 0; p < rows * columns; ++p) {
        const FilmSample truth = phase(p % columns < 2, 0);
        // These tolerances are fixed rather than taken from the sigma maps: 0.01 in mass fraction
        // and 2 % in mass thickness, which is 0.4 micrograms per cm2 for the thinner phase.
        EXPECT_NEAR(fractions.values[p * 2], truth.material[0].massFraction, 0.01) << "pixel " << p;
        EXPECT_NEAR(rhoT.values[p] / (truth.massThickness * 1e6), 1, 0.02) << "pixel " << p;
    }
    for (const char* file : {"film-FE.npy", "film-NI-sigma.npy", "film-chi2.npy", "film-rhot-sigma.npy",
                             "film-thickness.npy", "film-thickness-sigma.npy"})
        EXPECT_TRUE(std::filesystem::exists(dir.path() / file)) << file;
    EXPECT_FALSE(std::filesystem::exists(dir.path() / "film-total.npy"));

    // The same cube without standards: each line against its computed pure element (a bulk
    // analysis of a film is wrong, but the route and its files are what is checked here).
    ASSERT_EQ(run({"map", "quantify", "--model", "xpp", "--detector-model", "windowless", "--elements", "FE,NI",
                   "--calibration", path("pixel.msa"), path("cube.npy"), path("bulk.npy")},
                  err),
              0)
        << err;
    EXPECT_EQ(readNpyMap(path("bulk.npy"), 2).shape, (std::vector<std::size_t>{rows, columns, 2}));
    EXPECT_TRUE(std::filesystem::exists(dir.path() / "bulk-FE.npy"));
    // A k-factor table and computed factors are refused together, as quantify refuses them.
    EXPECT_EQ(run({"map", "quantify", "--thin-film", "--detector-model", "windowless", "--standard",
                   "FE=" + path("FE.msa"), "--calibration", path("pixel.msa"), path("cube.npy"), path("x.npy")},
                  err),
              2)
        << err;
}

}  // namespace
}  // namespace xq::films
