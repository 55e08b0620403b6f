#include "xpp/prepared_emission.h"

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
    for (const Element& e : elements_) {
        for (ExcitingLine& x : excitingLinesOf(e.atomicNumber)) {
            for (const Element& absorber : elements_)
                x.macs.push_back(orNone([&] { return massAbsorptionAt(x.energy, absorber.atomicNumber, table_); }));
            excitingLines_.push_back(std::move(x));
        }
        excitingFirst_.push_back(excitingLines_.size());
    }
    for (Line& l : lines_) prepareFluorescence(l);
    excitingUsed_.assign(excitingLines_.size(), false);
    for (const Line& l : lines_)
        for (const ReedTerm& term : l.reed) excitingUsed_[term.excitingLine] = true;
}

double PreparedEmission::massAbsorption(const MaterialTerms& t, std::size_t line) const {
    if (!t.anyPositive) throw AnalysisError("No element of the material has a positive mass fraction");
    const Line& l = lines_[line];
    double mu = 0;
    for (std::size_t i = 0; i < t.present.size(); ++i) {
        const std::size_t e = t.present[i];
        const double mac = std::isnan(l.macs[e]) ? xpp::massAbsorption(l.line, elements_[e].atomicNumber, table_).value
                                                 : l.macs[e];
        mu += t.fractions[i] * mac;
    }
    return mu;
}

LineEmission PreparedEmission::emission(const MaterialTerms& t, std::size_t line) const {
    if (conditionsFault_) throw AnalysisError(*conditionsFault_);
    const PhiRhoZ model = phiRhoZ(t, line);
    LineEmission emission;
    emission.chi = massAbsorption(t, line) / sinTakeOff_;
    emission.area = model.area;
    emission.absorption = emittedIntegral(model, emission.chi) / model.area;
    emission.fluorescence = fluorescence(t, line);
    if (!std::isfinite(emission.intensity()) || !(emission.intensity() > 0))
        throw AnalysisError("No finite positive intensity of " + nameOf(lines_[line].line) + " from the XPP model");
    return emission;
}

}  // namespace xq::xpp
