// The figures of the synthetic checks against standards on the example glass, over many noise draws of the unknown
// and its standards: per element the mean relative deviation from the known mass fraction, the
// mean reported sigma and the scatter of the draws. Run by hand:
//   xq_standards_statistics [DRAWS]
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "standards/material_text.h"
#include "standards/simulated_standards.h"
#include "standards/standards_analysis.h"
#include "xpp/atomic_data.h"

using namespace xq::standards;

int main(int argc, char** argv) {
    const int draws = argc > 1 ? std::atoi(argv[1]) : 50;
    const xq::xpp::Material glass = testing::exampleGlass();
    const struct {
        int z;
        const char* material;
    } standards[] = {{8, "SiO2"}, {12, "MgO"}, {13, "Al2O3"}, {14, "SiO2"}, {20, "CaF2"}, {26, "Fe"}};
    // Both are indexed by the element's position in the glass and then by the draw, so w[i][d] and
    // s[i][d] belong to the same result.
    std::vector<std::vector<double>> w(glass.size()), s(glass.size());
    std::vector<int> elements;
    for (int d = 0; d < draws; ++d) {
        testing::Measurement m;
        m.drawNumber = 5000 + d;
        const MeasuredSpectrum unknown = testing::simulatedSpectrum("glass.msa", glass, m);
        AnalysisRecipe recipe;
        for (const auto& st : standards) {
            StandardUse use;
            use.atomicNumber = st.z;
            use.material = parseMaterial(st.material);
            // The standard starts as a copy of the unknown's measurement, so whatever is not
            // overridden below stays common to both.
            testing::Measurement sm = m;
            // The atomic number is below 100, so no two standards share a draw number: in draw 3
            // oxygen takes 90308 and silicon 90314, although both are measured on SiO2.
            sm.drawNumber = 90000 + 100 * d + st.z;
            sm.liveTimeS = 100;
            sm.continuumAt1Kev = 300;
            use.spectrum = testing::simulatedSpectrum(st.material, use.material, sm);
            recipe.standards.push_back(use);
        }
        const UnknownResult r = StandardsAnalysis(recipe, unknown).analyse(unknown);
        // Refilled in each draw, so the last draw's order labels the rows; w and s collect by
        // position and need the same order every time.
        elements.clear();
        for (std::size_t i = 0; i < glass.size(); ++i) {
            elements.push_back(r.composition.elements[i].atomicNumber);
            w[i].push_back(r.composition.elements[i].massFraction);
            s[i].push_back(r.composition.elements[i].massFractionSigma);
        }
    }
    std::printf("%d draws of a glass and its standards (15 kV, unknown 60 nA s, standards 100 nA s)\n", draws);
    std::printf("element  true      mean      bias %%rel  (+/- %%rel)  sigma     scatter   scatter/sigma\n");
    for (std::size_t i = 0; i < glass.size(); ++i) {
        double mean = 0, sigma = 0, scatter = 0;
        for (int d = 0; d < draws; ++d) mean += w[i][d] / draws, sigma += s[i][d] / draws;
        // Divided by draws - 1 because the mean comes from the same draws.
        for (int d = 0; d < draws; ++d) scatter += (w[i][d] - mean) * (w[i][d] - mean) / (draws - 1);
        scatter = std::sqrt(scatter);
        const double t = massFractionIn(glass, elements[i]);
        // With a true fraction of 0.2000, a mean of 0.2010 prints a bias of +0.500. A scatter of
        // 0.002 over 50 draws makes its uncertainty 100 * 0.002 / 7.07 / 0.2, about 0.141. The
        // last column is near 1 when the reported sigma describes the real scatter.
        std::printf("%-7s  %.4f  %.5f  %+8.3f  (%.3f)     %.5f  %.5f  %.2f\n", xq::xpp::symbolOf(elements[i]).c_str(),
                    t, mean, 100 * (mean / t - 1), 100 * scatter / std::sqrt(double(draws)) / t, sigma, scatter,
                    scatter / sigma);
    }
    return 0;
}
