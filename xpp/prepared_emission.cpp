/*
 * Prepares everything about the elements and lines that does not depend on a material, then turns
 * a material's terms into emitted intensities and their slopes. The constructor builds elements,
 * lines, exciting lines and fluorescence terms in that order, since each stage indexes the ones
 * before. emission() combines phi(rho z), absorption and fluorescence and can leave the partial
 * slopes in EmissionParts; intensitySlopes() joins these with the moved terms by the chain rule.
 * Missing coefficients are stored as NaN and looked up again on use, which raises the original
 * fault.
 */
#include "xpp/prepared_emission.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <numbers>
#include <string>
#include <utility>

#include "core/checked_math.h"

namespace xq::xpp {

namespace {

constexpr double none = std::numeric_limits<double>::quiet_NaN();

/// A value the atomic data may lack: NaN where looking it up raises a fault, which is raised
/// again when the model needs it.
template <typename LookUp>
double orNone(LookUp lookUp) {
    // Only AnalysisError counts as a missing value; other exceptions pass through.
    try {
        return lookUp();
    } catch (const AnalysisError&) {
        return none;
    }
}

}  // namespace

PreparedEmission::PreparedEmission(std::vector<int> elements, std::vector<XrayLine> lines, const Conditions& conditions,
                                   MacTable table)
    : conditions_(conditions), table_(table) {
    // The negated range test also refuses a NaN angle. The fault is stored, not thrown, so phiRhoZ
    // and massAbsorption still work with conditions that emission() refuses.
    if (!(conditions_.takeOffDeg > 0 && conditions_.takeOffDeg <= 90))
        conditionsFault_ = "The take-off angle must lie above 0 and at most 90 degrees, not " +
                           std::to_string(conditions_.takeOffDeg);
    else if (!std::isfinite(conditions_.beamEnergyKeV))
        conditionsFault_ = "The beam energy is not a finite number";
    sinTakeOff_ = std::sin(conditions_.takeOffDeg * std::numbers::pi / 180.0);
    cscTakeOff_ = 1.0 / sinTakeOff_;
    for (const int z : elements) elements_.push_back(elementOf(z));
    for (const XrayLine& line : lines) {
        Line l;
        l.line = line;
        prepareLine(l);
        for (const Element& e : elements_)
            l.macs.push_back(orNone([&] { return xpp::massAbsorption(line, e.atomicNumber, table_).value; }));
        lines_.push_back(std::move(l));
    }
    // Every line of every element that may excite others.
    excitingFirst_.push_back(0);
    // Element i owns the exciting lines from excitingFirst_[i] up to excitingFirst_[i + 1]: counts
    // of 3, 0 and 2 give {0, 3, 3, 5}.
    for (const Element& e : elements_) {
        for (ExcitingLine& x : excitingLinesOf(e.atomicNumber)) {
            for (const Element& absorber : elements_)
                x.macs.push_back(orNone([&] { return massAbsorptionAt(x.energy, absorber.atomicNumber, table_); }));
            excitingLines_.push_back(std::move(x));
        }
        excitingFirst_.push_back(excitingLines_.size());
    }
    // Has to wait until excitingLines_ is complete, because Reed terms refer to it by index.
    for (Line& l : lines_) prepareFluorescence(l);
    excitingUsed_.assign(excitingLines_.size(), false);
    for (const Line& l : lines_)
        for (const ReedTerm& term : l.reed) excitingUsed_[term.excitingLine] = true;
}

double PreparedEmission::lineMac(const Line& l, std::size_t e) const {
    return std::isnan(l.macs[e]) ? xpp::massAbsorption(l.line, elements_[e].atomicNumber, table_).value : l.macs[e];
}

double PreparedEmission::excitingMac(const ExcitingLine& x, std::size_t e) const {
    return std::isnan(x.macs[e]) ? massAbsorptionAt(x.energy, elements_[e].atomicNumber, table_) : x.macs[e];
}

// Sums only over the elements present, so a coefficient missing for an absent element raises
// nothing. Fractions 0.25 and 0.75 with coefficients 100 and 200 give 175.
double PreparedEmission::massAbsorption(const MaterialTerms& t, std::size_t line) const {
    if (!t.anyPositive) throw AnalysisError("No element of the material has a positive mass fraction");
    const Line& l = lines_[line];
    double mu = 0;
    for (std::size_t i = 0; i < t.present.size(); ++i) mu += t.fractions[i] * lineMac(l, t.present[i]);
    return mu;
}

LineEmission PreparedEmission::emission(const MaterialTerms& t, std::size_t line, EmissionParts* parts) const {
    if (conditionsFault_) throw AnalysisError(*conditionsFault_);
    const PhiRhoZ model = phiRhoZ(t, line);
    LineEmission emission;
    emission.chi = massAbsorption(t, line) / sinTakeOff_;
    emission.area = model.area;
    emission.absorption = emittedIntegral(model, emission.chi) / model.area;
    emission.fluorescence = fluorescence(t, line, parts);
    // The second test also catches zero and negative values. parts->model is written only after
    // it, so a throw can leave `parts` half filled.
    if (!std::isfinite(emission.intensity()) || !(emission.intensity() > 0))
        throw AnalysisError("No finite positive intensity of " + nameOf(lines_[line].line) + " from the XPP model");
    if (parts) parts->model = model;
    return emission;
}

// Needs the same `fractions` that formed `t`, and an `emission` and `parts` from one successful
// call. Coefficients and weights are needed here for absent elements too, as each could enter the
// material.
void PreparedEmission::intensitySlopes(std::span<const double> fractions, const MaterialTerms& t,
                                       const MovedTerms& moved, std::size_t line, const LineEmission& emission,
                                       const EmissionParts& parts, std::span<double> slopes) const {
    const Line& l = lines_[line];
    const std::size_t n = elements_.size();
    // The emitted integral E = F(chi) of phi(rho z): its slopes in the three sums, from the moved
    // terms, and in chi, exact.
    const PhiRhoZ& p = parts.model;
    const double chi = emission.chi;
    const double E = emittedIntegral(p, chi);
    double bySum[3];
    for (int k = 0; k < 3; ++k)
        bySum[k] = (emittedIntegral(phiRhoZ(moved.terms[k], line), chi) - E) / moved.steps[k];
    // `inner` is a + chi. byChi is the quotient rule applied to E = numerator / bc.
    const double bc = p.b + chi, inner = p.b * (1.0 + p.epsilon) + chi;
    const double numerator = p.surfaceIonisation + p.B / bc - p.A * p.b * p.epsilon / inner;
    const double byChi = (-p.B / (bc * bc) + p.A * p.b * p.epsilon / (inner * inner)) / bc - numerator / (bc * bc);
    const double onePlusGamma = 1.0 + emission.fluorescence;
    // The intensity E (1 + gamma) in each normalised fraction, then in each fraction as given.
    double total = 0;
    for (const double f : fractions) total += std::max(f, 0.0);
    // Reed's gamma in each fraction first, into `slopes`.
    for (std::size_t e = 0; e < n; ++e)
        slopes[e] = parts.gammaByFraction[e] + parts.gammaByLineAbsorption * lineMac(l, e);
    for (std::size_t r = 0; r < parts.gammaByAbsorption.size(); ++r) {
        const double byAbsorption = parts.gammaByAbsorption[r];
        // A zero factor is skipped so that a missing coefficient without effect raises no fault.
        if (byAbsorption == 0) continue;
        const ExcitingLine& x = excitingLines_[l.reed[r].excitingLine];
        for (std::size_t e = 0; e < n; ++e) slopes[e] += byAbsorption * excitingMac(x, e);
    }
    double mean = 0;
    std::size_t next = 0;
    for (std::size_t e = 0; e < n; ++e) {
        const Element& element = elements_[e];
        if (std::isnan(element.atomicWeight)) atomicWeight(element.atomicNumber);  // raises the missing datum
        const double zOverA = element.atomicNumber / element.atomicWeight;
        // The order of bySum must match `sums` in formMovedTerms. l.macs[e] can be read directly
        // because lineMac has already raised a missing one.
        const double byE = bySum[0] * zOverA + bySum[1] * zOverA * element.logIonisation + bySum[2] * element.rootZ +
                           byChi * l.macs[e] * cscTakeOff_;
        // Product rule; slopes[e] on the right still holds the slope of gamma.
        slopes[e] = byE * onePlusGamma + E * slopes[e];
        if (next < t.present.size() && t.present[next] == e) mean += t.fractions[next++] * slopes[e];
    }
    // Normalising couples the fractions, so the mean must be complete first. Normalised fractions
    // 0.25 and 0.75 with slopes 4 and 8 have the mean 7; for a total of 0.5 the results are -6 and
    // 2, and scaling all fractions together changes nothing.
    for (std::size_t e = 0; e < n; ++e) slopes[e] = fractions[e] < 0 ? 0.0 : (slopes[e] - mean) / total;
}

}  // namespace xq::xpp
