// The XPP matrix correction, public interface: measured k-ratios (each against its own
// standard, a pure element or a compound) to the specimen's composition, and a known composition
// to the k-ratios it would give, at given beam energy and take-off angle.
//
//   xq::xpp::Quantifier q({lines, {20.0, 40.0}, options});   // prepared once: standards, checks
//   xq::xpp::QuantificationResult r = q.quantify(kRatios);   // per analysis or pixel
//   std::vector<xq::xpp::LinePrediction> k = q.predict(composition);
//
// Errors, one convention for the module: the inputs are checked first (beam energy, take-off angle,
// each line excited, k-ratios finite and not negative, every atomic datum present); an operation
// whose operand those checks do not bound goes through the checked helpers of core/checked_math.h
// (divide, log, power, square root), which name the quantity; and each stored result (a line's
// intensity, a factor, a mass fraction) has a final finite check. Every fault is an AnalysisError
// naming the line or element; no inf or nan leaves the module.
#pragma once

#include <memory>
#include <optional>
#include <span>
#include <vector>

#include "xpp/kratio_model.h"
#include "xpp/mass_absorption.h"
#include "xpp/material.h"
#include "xpp/xray_line.h"

namespace xq::xpp {

/// A measured line and the standard it is measured against; an empty standard is the pure element.
struct AnalysedLine {
    XrayLine line;
    Material standard;
};

/// Oxygen atoms per atom of an element, for oxygen by stoichiometry.
struct OxygenRatio {
    int atomicNumber = 0;
    double oxygenPerAtom = 0;
};

struct QuantificationOptions {
    MacTable macTable = MacTable::heinrich;
    /// An element not measured, its mass fraction 1 minus all the others.
    std::optional<int> byDifference;
    /// When not empty, oxygen is part of the specimen: its mass fraction is formed from these
    /// ratios and the cations' fractions at every step of the iteration.
    std::vector<OxygenRatio> oxygenRatios;
};

/// Everything a quantification needs besides the k-ratios.
struct QuantificationSetup {
    std::vector<AnalysedLine> lines;  ///< one line per measured element
    Conditions conditions;
    QuantificationOptions options;
};

enum class ElementOrigin { measured, byDifference, byStoichiometry };

/// One element of the result. The factors are the specimen's against the standard's, so that
/// k = C / C_std x zFactor x aFactor x fFactor.
struct QuantifiedElement {
    int atomicNumber = 0;
    ElementOrigin origin = ElementOrigin::measured;
    float massFraction = 0;    ///< not normalised
    float kRatio = 0;          ///< measured k-ratio (measured elements), else 0
    float zFactor = 1;         ///< generated intensity F
    float aFactor = 1;         ///< absorption f(chi)
    float fFactor = 1;         ///< fluorescence 1 + gamma
};

struct QuantificationResult {
    std::vector<QuantifiedElement> elements;  ///< measured in line order, then by difference, then oxygen
    float analyticalTotal = 0;                ///< sum of the mass fractions
    int iterations = 0;
};

/// Predicted k-ratio of a line with its factors (specimen against standard).
struct LinePrediction {
    float kRatio = 0;
    float zFactor = 1;
    float aFactor = 1;
    float fFactor = 1;
};

/// The iteration stops when no mass fraction moves by more than this.
inline constexpr double compositionTolerance = 1e-6;
inline constexpr int maximumIterations = 100;
/// The step of a measured mass fraction by which the intensities' slopes are formed.
inline constexpr double derivativeStep = 1e-6;

class Quantifier {
public:
    /// Checks the setup (each element measured once, the by-difference element and oxygen not
    /// measured, every line excited at the beam energy) and forms each standard's intensity.
    explicit Quantifier(QuantificationSetup setup);

    /// The composition whose predicted k-ratios equal the measured ones (one per line, in line
    /// order), by Wegstein's iteration to 1e-6 in every mass fraction; throws for a k-ratio that
    /// is negative or not finite, or when the iteration does not converge in 100 steps.
    QuantificationResult quantify(std::span<const double> kRatios) const;

    /// The same, and into `derivatives` the derivative of every mass fraction of the result (a row
    /// per element, in the result's order) by every k-ratio (a column per line) at the composition
    /// found: the slope of the iteration's fixed point, from the model's intensities and their
    /// slopes in the measured fractions (each fraction moved by derivativeStep). Carries the
    /// k-ratios' sigmas through the correction.
    QuantificationResult quantify(std::span<const double> kRatios, std::vector<double>& derivatives) const;

    /// The k-ratios of the lines for a specimen of known composition (the mass fractions as given).
    std::vector<LinePrediction> predict(const Material& specimen) const;

    /// The k-ratio of line `line` from its own element pure, as predict(pureElement(Z)) gives it:
    /// the most any specimen can give. Formed once (a fault of it is raised here, as predict would).
    float pureElementKRatio(std::size_t line) const;

    const QuantificationSetup& setup() const { return setup_; }

private:
    struct Prepared;
    QuantificationResult solve(std::span<const double> kRatios, std::vector<double>* derivatives) const;
    QuantificationSetup setup_;
    std::vector<LineEmission> standardEmission_;  ///< per line, of its standard
    std::vector<double> standardFraction_;        ///< per line, the element's fraction in its standard
    /// The specimen's layout and its model, prepared for the lines and conditions once.
    std::shared_ptr<const Prepared> prepared_;
};

/// One-call forms of the above.
QuantificationResult quantifyKRatios(const QuantificationSetup& setup, std::span<const double> kRatios);
std::vector<LinePrediction> predictKRatios(const QuantificationSetup& setup, const Material& specimen);

/// Mass fractions scaled to add up to `total` (1 for 100 %); throws when they add to 0.
std::vector<float> normalisedFractions(const QuantificationResult& result, double total);

}  // namespace xq::xpp
