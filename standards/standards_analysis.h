// The analysis of unknowns against measured standards, prepared once for a set of standards and
// applied to every spectrum of the unknown: the joint fit with the standards' own line profiles,
// the k-ratios from the doses, the composition by the XPP correction with each standard's own
// composition.
//
// Errors, one convention for the module (this header, the compositions, the measured spectra, the
// references and the material text): the inputs are checked first (one standard per element, that
// holds it; live time, probe current and beam energy above 0 and finite; the same beam energy and
// take-off angle; a standard's line counts and fitted amount above 0; a formula's counts and mass
// fractions); a ratio whose divisor those checks do not bound goes through core/checked_math.h,
// naming it (the dose ratio, a fit over the standard's amount, the normalisation, the atomic per
// cents, a formula's mass fractions); and the k-ratios meet the XPP correction's own checks
// (xpp/xpp.h). Results are kept in double: a sigma, the root of a sum of squares of finite parts,
// is finite short of an overflow, which the writers, maps and bindings name where they store each
// value (storeFloat). Every fault is an AnalysisError naming the standard, the line or the file.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "spectrum/line_data.h"
#include "standards/composition.h"
#include "standards/measured_spectrum.h"
#include "standards/standard_references.h"
#include "xpp/xpp.h"

namespace xq::standards {

/// One element measured against one standard.
struct StandardUse {
    int atomicNumber = 0;
    std::optional<LineFamily> family;  ///< the family measured; none: chosen from the beam energy
    MeasuredSpectrum spectrum;
    xpp::Material material;                  ///< empty: the pure element
    std::string materialText;                ///< as the user wrote it, for reports ("" for the pure element)
};

struct AnalysisRecipe {
    std::vector<StandardUse> standards;
    std::vector<int> strip;                  ///< elements fitted with synthetic profiles and not reported
    std::optional<int> byDifference;
    std::vector<xpp::OxygenRatio> oxygenByStoichiometry;  ///< not empty: oxygen from the cations
    CompositionOptions composition;
    xpp::MacTable macTable = xpp::MacTable::heinrich;
    std::optional<double> resolutionEv;      ///< FWHM at Mn Ka (eV), in place of the files' FWHMMNKA
};

/// What the fit found for one measured element.
struct ElementMeasurement {
    int atomicNumber = 0;
    LineFamily family = LineFamily::K;
    std::string standardLabel;   ///< the standard's file(s)
    std::string materialText;    ///< the standard's material as given; "" for the pure element
    double fitValue = 0;         ///< the unknown's line amount over the standard's, both by the unknown's fit
    double fitSigma = 0;
    KRatio kRatio;               ///< fitValue x standard dose / unknown dose, with both counting sigmas
};

struct UnknownResult {
    std::string label;
    double beamKv = 0;
    double takeOffDeg = 0;
    std::vector<ElementMeasurement> measurements;  ///< in the order of the standards
    Composition composition;
    double reducedChiSquare = 0;                   ///< of the filtered fit
    std::vector<std::string> notes;                ///< what was done to make the spectra comparable
};

/// The joint fit of unknowns on the channels of one spectrum, prepared once: the standards'
/// references (and the synthetic profiles of the elements stripped), the channels weighted by that
/// spectrum's counts. A spectrum image is fitted pixel by pixel with the fit prepared for its mean
/// spectrum; a single unknown with the fit prepared for itself.
struct PreparedFit {
    spectrum::FilterFit fit;
    std::vector<std::size_t> measuredIndex;  ///< per standard, the component of its measured family
    std::vector<double> standardDoses;       ///< per standard
    std::vector<double> standardRelativeSigmas;  ///< per standard, of its measured family's counts
    /// Per standard, the amount of its measured family this fit finds in the standard's own counts:
    /// an unknown's fitted value over it is the unknown's line counts as a multiple of the standard's.
    std::vector<double> standardAmounts;
    std::vector<std::string> notes;          ///< what was done to make the spectra comparable
};

/// The k-ratio of a fitted value against its standard: value x standard dose / unknown dose, its
/// sigma from the unknown's fit sigma and the standard's own counting statistics.
KRatio kRatioOf(double fitValue, double fitSigma, double standardDose, double standardRelativeSigma,
                double unknownDose, const std::string& standardLabel);

class StandardsAnalysis {
public:
    /// Checks the recipe (each element once, each standard holding its element, no element both
    /// measured and stripped or by difference), forms every standard's reference profiles and
    /// prepares the correction at the beam energy and take-off angle of `firstUnknown` (its
    /// ELEVANGLE is required).
    StandardsAnalysis(AnalysisRecipe recipe, const MeasuredSpectrum& firstUnknown);

    /// One unknown: refused when a standard was measured otherwise (checkComparable). An unknown on
    /// other channels than the first has the references formed anew for its channels.
    UnknownResult analyse(const MeasuredSpectrum& unknown) const;

    /// The fit for unknowns on the channels of `like`, weighted by its counts (checked as analyse
    /// checks an unknown).
    PreparedFit prepareFit(const MeasuredSpectrum& like) const;

    /// One unknown's result from its fitted values and sigmas (one per component of `prepared`):
    /// its k-ratios, then the composition. `unknown` gives the label, conditions and dose.
    UnknownResult resultOf(const PreparedFit& prepared, const MeasuredSpectrum& unknown, const double* values,
                           const double* sigmas, double reducedChiSquare) const;

    const AnalysisRecipe& recipe() const { return recipe_; }
    const xpp::Quantifier& quantifier() const { return quantifier_; }

private:
    struct PreparedStandard {
        std::vector<StandardReference> references;
        std::size_t measured = 0;  ///< the reference of the measured family
    };
    /// The standards' references on the channels of `unknown` (their spectra redistributed onto
    /// them where the calibrations differ a little).
    std::vector<PreparedStandard> preparedFor(const MeasuredSpectrum& unknown) const;

    AnalysisRecipe recipe_;
    spectrum::Calibration calibration_;  ///< the first unknown's
    MeasuredSpectrum channels_;          ///< the first unknown's channels, for which prepared_ holds
    std::vector<PreparedStandard> prepared_;
    xpp::Quantifier quantifier_;
};

/// A standard's resolution may differ from the unknown's by this share of the FWHM: beyond, its
/// peaks are too wide or too narrow to stand for the unknown's, and it is refused.
inline constexpr double resolutionTolerance = 0.15;

/// The resolution of a spectrum: `given`, else its FWHMMNKA, else estimated from the spectrum (the
/// FWHM law fitted to the lines of `elements`; none: an error naming the keyword).
double resolutionOf(const MeasuredSpectrum& spectrum, const std::optional<double>& given,
                    const std::vector<int>& elements = {});

}  // namespace xq::standards
