#include "xpp/kratio_model.h"

#include <cmath>
#include <numbers>

#include "core/checked_math.h"
#include "xpp/phi_rho_z.h"
#include "xpp/reed_fluorescence.h"

namespace xq::xpp {

LineEmission lineEmission(const Material& material, const XrayLine& line, const Conditions& conditions,
                          MacTable table) {
    if (!(conditions.takeOffDeg > 0 && conditions.takeOffDeg <= 90))
        throw AnalysisError("The take-off angle must lie above 0 and at most 90 degrees, not " +
                            std::to_string(conditions.takeOffDeg));
    if (!std::isfinite(conditions.beamEnergyKeV))
        throw AnalysisError("The beam energy is not a finite number");
    const PhiRhoZ model = xppPhiRhoZ(material, line, conditions.beamEnergyKeV);
    LineEmission emission;
    emission.chi = materialMassAbsorption(material, line, table) /
                   std::sin(conditions.takeOffDeg * std::numbers::pi / 180.0);
    emission.area = model.area;
    emission.absorption = emittedIntegral(model, emission.chi) / model.area;
    emission.fluorescence =
        reedFluorescence(material, line, conditions.beamEnergyKeV, conditions.takeOffDeg, table);
    if (!std::isfinite(emission.intensity()) || !(emission.intensity() > 0))
        throw AnalysisError("No finite positive intensity of " + nameOf(line) + " from the XPP model");
    return emission;
}

}  // namespace xq::xpp
