// Quantification without measured standards: each measured line's net counts against the counts
// the pure element would give under the same beam, computed from physics (ionisation cross
// section, yields, stopping, backscatter, absorption) and the detector's efficiency; the XPP
// correction turns those k-ratios into mass fractions, normalised to 100 %. Lines measured
// against a standard may be mixed in: their k-ratios are taken as measured.
//
//   StandardlessQuantifier q({lines, {15.0, 35.0}, detector, electrons});   // prepared once
//   StandardlessResult r = q.quantify(counts, sigmas);                       // per spectrum or pixel
#pragma once

#include <optional>
#include <span>
#include <string>
#include <vector>

#include "detector/detector_model.h"
#include "physics/line_intensity.h"
#include "standardless/error_band.h"
#include "xpp/xpp.h"

namespace xq::standardless {

/// A line measured without a standard (no `standard`) or against one (its material, or empty for
/// the pure element measured), whose k-ratio is then given to quantify in place of counts.
struct StandardlessLine {
    xpp::XrayLine line;
    std::optional<xpp::Material> standard;
};

struct StandardlessSetup {
    std::vector<StandardlessLine> lines;
    xpp::Conditions conditions;
    detector::DetectorModel detector;
    /// Electrons of the measurement (dose); with the detector's solid angle it gives the raw
    /// analytical total. Without both, only the ratios of the counts enter.
    std::optional<double> electrons;
    std::optional<int> byDifference;
    std::vector<xpp::OxygenRatio> oxygenRatios;
    xpp::MacTable macTable = xpp::MacTable::heinrich;
};

/// A standardless total outside this range (per cent) warns: dose, solid angle or detector are
/// not what the analysis assumed, or an element is missing.
inline constexpr double lowestPlausibleTotal = 0.85;
inline constexpr double highestPlausibleTotal = 1.15;
/// A line of which the detector records less than this share warns: its counts are few and its
/// result hangs on the window model (O K behind a beryllium window).
inline constexpr double lowestUsefulEfficiency = 0.05;
/// A result of at least this share for one element with others present warns.
inline constexpr double soleElementShare = 0.999;

struct StandardlessElement {
    int atomicNumber = 0;
    xpp::ElementOrigin origin = xpp::ElementOrigin::measured;
    bool standardless = false;   ///< measured without a standard
    float massFraction = 0;      ///< normalised to 1 (as the correction gives it with --by-difference)
    float massFractionSigma = 0; ///< counting one sigma, carried through the correction
    float errorBand = 0;         ///< the validated relative error band (95 %), standardless lines only
    float atomicPercent = 0;
    std::optional<float> oxidePercent;  ///< elements with an oxygen ratio
    float kRatio = 0;            ///< against the computed pure element (standardless) or the standard
    float efficiency = 0;        ///< the detector's at the line (standardless lines)
    float zFactor = 1, aFactor = 1, fFactor = 1;
};

struct StandardlessResult {
    std::vector<StandardlessElement> elements;  ///< lines in order, then by difference, then oxygen
    std::optional<float> analyticalTotal;       ///< raw total, when dose and solid angle are known
    std::optional<float> oxideTotal;            ///< sum of the oxide per cents, when there are any
    std::vector<std::string> warnings;
    int iterations = 0;
};

/// What the pure element of a line would give, computed once.
struct PureElementLine {
    physics::EmissionParameters parameters;
    physics::EmittedIntensity emitted;  ///< photons per electron and sr
    double efficiency = 0;              ///< detector efficiency at the line energy
    /// Recorded counts per electron and sr.
    double countsPerElectronSr() const { return emitted.emitted() * efficiency; }
};

class StandardlessQuantifier {
public:
    /// Checks the setup (as the XPP correction does) and computes every standardless line's pure
    /// element; throws for a line the physics does not cover.
    explicit StandardlessQuantifier(StandardlessSetup setup);

    /// `values`: per line, the net counts of a standardless line, the k-ratio of a line with a
    /// standard; `sigmas`: their one-sigma counting errors (may be empty).
    StandardlessResult quantify(std::span<const double> values, std::span<const double> sigmas) const;

    const StandardlessSetup& setup() const { return setup_; }
    /// Per line; empty parameters for a line with a standard.
    const std::vector<PureElementLine>& pureElements() const { return pure_; }
    /// True when dose and solid angle make the k-ratios absolute.
    bool absolute() const;

private:
    StandardlessSetup setup_;
    std::vector<PureElementLine> pure_;
    xpp::Quantifier quantifier_;
};

/// The standardless counts each line of the setup would have for a specimen of known composition
/// with the same physics (standard lines: their k-ratios), for `electrons` (or per electron and sr
/// when dose or solid angle is unknown): the inverse of quantify, for tests and simulations.
std::vector<double> predictedValues(const StandardlessQuantifier& quantifier, const xpp::Material& specimen);

}  // namespace xq::standardless
