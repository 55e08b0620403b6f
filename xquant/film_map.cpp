/*
 * Quantifies a film's map pixel by pixel with an analysis prepared once on the mean spectrum. The
 * maker returned by filmPixelAnalysis builds that analysis when it is given the mean; quantify
 * then fits a pixel's counts, puts the line counts into its own copy of the detector measurement
 * and passes this to quantifyFilm. The prepared members are only read after construction.
 */
#include "xquant/film_map.h"

#include "core/checked_math.h"
#include "xpp/atomic_data.h"

namespace xq {

namespace {

constexpr int oxygen = 8;
constexpr double microgramsPerGram = 1e6;

class FilmPixelAnalysis : public SpectrumPixelAnalysis {
public:
    // The fit, the setup and the detectors are all formed from prepared_. Members are initialised
    // in the order of their declaration, so prepared_ must stay declared first.
    FilmPixelAnalysis(const films::ThinFilmRequest& request, const films::FilmSpectrum& mean,
                      std::vector<double> pixelDoses)
        : prepared_(films::prepareThinFilm(request, {mean})),
          fit_(mean, prepared_.analysis.lines(), prepared_.analysis.recipe().strip, prepared_.analysis.recipe().overrides),
          setup_(prepared_.analysis.setupFor({mean})),
          detectors_(prepared_.analysis.detectorsFor({mean})),
          pixelDoses_(std::move(pixelDoses)) {
        // The order, lines first and then oxygen, is the one in which quantify reads the result's
        // elements by index.
        for (const films::FilmLine& line : setup_.lines) reported_.push_back(line.atomicNumber);
        if (!setup_.oxygenByStoichiometry.empty()) reported_.push_back(oxygen);
    }

    const std::vector<int>& reported() const override { return reported_; }
    std::vector<std::string> extraMaps() const override {
        return setup_.method == films::FilmMethod::zeta ? filmExtraMaps : std::vector<std::string>{};
    }
    bool hasTotal() const override { return false; }
    const std::vector<std::string>& notes() const { return prepared_.notes; }

    void quantify(std::size_t pixel, const double* counts, const SpectrumMapBlock& out) const override {
        // A copy for each call: counts and dose are the pixel's own, while detectors_ stays as
        // prepared for the next one.
        std::vector<films::DetectorMeasurement> detectors = detectors_;
        detectors.front().counts.resize(fit_.lineCount());
        double chi = 0;
        fit_.countsOf(counts, detectors.front().counts.data(), &chi);
        // A pixel beyond the list, as with an empty list, keeps the dose that came with the mean
        // spectrum.
        if (pixel < pixelDoses_.size()) detectors.front().dose = pixelDoses_[pixel];
        const films::FilmResult result = films::quantifyFilm(setup_, detectors);
        for (std::size_t i = 0; i < reported_.size(); ++i) {
            const films::FilmElement& element = result.elements.at(i);
            const std::string symbol = xpp::symbolOf(element.atomicNumber);
            if (out.weightFractions)
                out.weightFractions[i] = storeFloat(element.massFraction.value, "the mass fraction of " + symbol);
            if (out.sigmas) out.sigmas[i] = storeFloat(element.massFraction.sigma, "the mass fraction sigma of " + symbol);
        }
        if (out.reducedChiSquares) out.reducedChiSquares[0] = storeFloat(chi, "the fit's reduced chi-square");
        if (out.extras && setup_.method == films::FilmMethod::zeta) {
            // A quantity the result lacks leaves its two slots untouched, so they keep what the
            // caller put there. The slot numbers follow the order of filmExtraMaps.
            if (result.massThickness) {
                out.extras[0] = storeFloat(result.massThickness->value * microgramsPerGram, "the mass thickness");
                out.extras[1] = storeFloat(result.massThickness->sigma * microgramsPerGram, "the mass thickness sigma");
            }
            if (result.thicknessNm) {
                out.extras[2] = storeFloat(result.thicknessNm->value, "the thickness");
                out.extras[3] = storeFloat(result.thicknessNm->sigma, "the thickness sigma");
            }
        }
    }

private:
    films::PreparedThinFilm prepared_;
    films::FilmLineFit fit_;
    films::FilmSetup setup_;
    std::vector<films::DetectorMeasurement> detectors_;
    std::vector<double> pixelDoses_;
    std::vector<int> reported_;
};

}  // namespace

SpectrumAnalysisMaker filmPixelAnalysis(films::ThinFilmRequest request, films::FilmSpectrum header,
                                        std::function<void(const std::string&)> notes) {
    return [request = std::move(request), header = std::move(header), notes = std::move(notes)](
               const standards::MeasuredSpectrum& mean, const SpectrumMapSettings& settings) {
        // The header is copied and only its spectrum replaced, so the maker can be called again
        // with another mean.
        films::FilmSpectrum pixel = header;
        pixel.spectrum = mean;
        auto analysis = std::make_unique<FilmPixelAnalysis>(request, pixel, settings.pixelDoses);
        if (notes)
            for (const std::string& note : analysis->notes()) notes(note);
        return std::unique_ptr<SpectrumPixelAnalysis>(std::move(analysis));
    };
}

}  // namespace xq
