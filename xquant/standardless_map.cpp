/*
 * Quantifies the pixels of a spectrum image without standards, from one analysis prepared on the
 * map's mean spectrum. The returned maker puts the mean counts into the calibration header and
 * builds the pixel analysis, whose constructor settles the line families, the fit and the
 * quantifier. For each pixel the fit then gives line counts, which are scaled to the mean's dose
 * and turned into weight fractions. Pixel work changes no member; it uses local vectors and the
 * caller's block.
 */
#include "xquant/standardless_map.h"

#include <algorithm>

#include "core/checked_math.h"
#include "spectrum/spectrum_fit.h"
#include "xpp/atomic_data.h"

namespace xq {

namespace {

class StandardlessPixelAnalysis : public SpectrumPixelAnalysis {
public:
    StandardlessPixelAnalysis(const standardless::SpectrumAnalysisOptions& options, const spectrum::EmsaSpectrum& mean,
                              double meanDose, std::vector<double> pixelDoses)
        : analysis_(standardless::analyseSpectrum(mean, options)),
          fit_(analysis_.families, analysis_.calibration, mean.counts, analysis_.fitSetup),
          quantifier_(analysis_.setup),
          meanDose_(meanDose),
          pixelDoses_(std::move(pixelDoses)) {
        for (const standardless::StandardlessElement& e : analysis_.result.elements) reported_.push_back(e.atomicNumber);
        const std::vector<std::size_t>& fitted = fit_.fitted();
        // The fit numbers its components by position in fitted(), not by family index, so each
        // line's position is looked up once here. With fitted() = {0, 2, 3}, a line of family 2
        // gets component 1.
        for (const std::size_t family : analysis_.lineFamilies) {
            const auto at = std::find(fitted.begin(), fitted.end(), family);
            if (at == fitted.end())
                throw AnalysisError(spectrum::familyName(analysis_.families[family]) +
                                    " lies outside the fitted channels of the map's mean spectrum");
            component_.push_back(static_cast<std::size_t>(at - fitted.begin()));
        }
    }

    const std::vector<int>& reported() const override { return reported_; }
    bool hasTotal() const override { return quantifier_.absolute(); }
    const std::vector<std::string>& notes() const { return analysis_.notes; }

    void quantify(std::size_t pixel, const double* counts, const SpectrumMapBlock& out) const override {
        const spectrum::FilterFit& fit = fit_.filterFit();
        const std::size_t k = fit.componentCount(), n = component_.size();
        std::vector<double> values(k), sigmas(k), lineCounts(n), lineSigmas(n);
        fit.fit(counts, values.data(), sigmas.data());
        // A pixel of its own dose: its counts as they would be at the dose the quantifier was made for.
        const double scale = pixel < pixelDoses_.size() ? meanDose_ / pixelDoses_[pixel] : 1.0;
        for (std::size_t i = 0; i < n; ++i) {
            // Count and sigma take the same factor, which keeps the relative error: at half the
            // mean's dose the scale is 2, and 100 with sigma 10 becomes 200 with sigma 20.
            lineCounts[i] = values[component_[i]] * scale;
            lineSigmas[i] = sigmas[component_[i]] * scale;
        }
        const standardless::StandardlessResult result = quantifier_.quantify(lineCounts, lineSigmas);
        for (std::size_t i = 0; i < reported_.size(); ++i) {
            const standardless::StandardlessElement& e = result.elements.at(i);
            if (out.weightFractions) out.weightFractions[i] = e.massFraction;
            if (out.sigmas) out.sigmas[i] = e.massFractionSigma;
        }
        // Without an analytical total the slot is left as the caller filled it.
        if (out.totals && result.analyticalTotal) out.totals[0] = *result.analyticalTotal;
        // Formed from the unscaled counts and fit values, which belong to the same dose; the
        // scaled line counts would not match the pixel's spectrum.
        if (out.reducedChiSquares)
            out.reducedChiSquares[0] = storeFloat(
                fit.reducedChiSquare(std::vector<double>(counts, counts + fit.channelCount()), values),
                "the fit's reduced chi-square");
    }

private:
    // Must stay declared before fit_ and quantifier_: members are initialised in declaration
    // order, and both are built from it.
    standardless::SpectrumAnalysis analysis_;
    spectrum::FamilyFit fit_;
    standardless::StandardlessQuantifier quantifier_;
    double meanDose_ = 1;
    std::vector<double> pixelDoses_;
    std::vector<int> reported_;
    std::vector<std::size_t> component_;  ///< per quantified line, its component of the fit
};

}  // namespace

SpectrumAnalysisMaker standardlessPixelAnalysis(standardless::SpectrumAnalysisOptions options,
                                                spectrum::EmsaSpectrum header,
                                                std::function<void(const std::string&)> notes) {
    return [options = std::move(options), header = std::move(header), notes = std::move(notes)](
               const standards::MeasuredSpectrum& mean, const SpectrumMapSettings& settings) {
        spectrum::EmsaSpectrum pixel = header;
        pixel.counts = mean.counts;
        // A header without a live time stays without one.
        if (pixel.liveTimeS) pixel.liveTimeS = mean.liveTimeS;
        auto analysis = std::make_unique<StandardlessPixelAnalysis>(options, pixel, mean.dose, settings.pixelDoses);
        if (notes)
            for (const std::string& note : analysis->notes()) notes(note);
        return std::unique_ptr<SpectrumPixelAnalysis>(std::move(analysis));
    };
}

}  // namespace xq
