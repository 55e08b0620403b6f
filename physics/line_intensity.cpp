// Legend: E electron energy, E0 the beam energy, Ec a subshell's edge (keV unless named Ev),
// sigma the ionisation cross section (cm²), S the stopping power |dE/d rho s| (keV cm²/g), R the
// backscatter factor, omega the fluorescence yield, p the line group's radiative share.
#include "physics/line_intensity.h"

#include <cmath>
#include <numbers>
#include <string>

#include "core/checked_math.h"
#include "xpp/phi_rho_z.h"

namespace xq::physics {

namespace {

// Simpson's rule over ln E, on this many intervals per subshell: the integrand is smooth in ln E
// from the edge up, and the error is far below the cross sections' own.
constexpr int integrationIntervals = 256;

double massFractionOf(const xpp::Material& material, int z) {
    double own = 0;
    for (const xpp::Constituent& c : material)
        if (c.atomicNumber == z) own += c.massFraction;
    return own;
}

// Integral of sigma(E) / S(E) dE from the subshell's edge to E0 (g): N_A / A times it is the
// number of ionisations an electron makes in the pure element on its way to rest.
double slowingDownIntegral(const xpp::PhiRhoZ& model, const BoteSalvatRow& row, double E0, CrossSectionModel sigma) {
    const double Ec = row.edgeEv / 1000.0;
    if (!(E0 > Ec)) return 0.0;
    const double span = std::log(E0 / Ec);
    const double h = span / integrationIntervals;
    double sum = 0;
    for (int i = 0; i <= integrationIntervals; ++i) {
        const double E = Ec * std::exp(h * i);
        const double value = sigma(row, E * 1000.0) / xpp::stoppingPower(model, E) * E;
        const double weight = (i == 0 || i == integrationIntervals) ? 1.0 : (i % 2 == 1 ? 4.0 : 2.0);
        sum += weight * value;
    }
    return sum * h / 3.0;
}

}  // namespace

GeneratedIntensity generatedIntensity(const xpp::Material& material, const EmissionParameters& parameters,
                                      double beamEnergyKeV, CrossSectionModel crossSection) {
    const xpp::XrayLine& line = parameters.line;
    const std::string where = "the generated intensity of " + xpp::nameOf(line);
    if (!std::isfinite(beamEnergyKeV) || !(beamEnergyKeV > 0))
        throw AnalysisError("The beam energy must be a positive number of keV");
    const xpp::PhiRhoZ model = xpp::xppPhiRhoZ(material, line, beamEnergyKeV);
    const xpp::Material normalised = xpp::normalisedMaterial(material);
    const double C = massFractionOf(normalised, line.atomicNumber);
    double integral = 0;
    for (const VacancySource& source : parameters.sources)
        integral += source.transfer *
                    slowingDownIntegral(model, *boteSalvatRowIfAny(line.atomicNumber, source.shell), beamEnergyKeV, crossSection);
    GeneratedIntensity g;
    g.vacancies = checkedDivide(avogadro * C * integral, parameters.atomicWeight, where);
    g.backscatterFactor = model.backscatterFactor;
    g.photonsPerSr = g.vacancies * g.backscatterFactor * parameters.photonsPerVacancy() / (4.0 * std::numbers::pi);
    if (!std::isfinite(g.photonsPerSr)) throw AnalysisError("Overflow in " + where);
    return g;
}

EmittedIntensity emittedIntensity(const xpp::Material& material, const EmissionParameters& parameters,
                                  const xpp::Conditions& conditions, xpp::MacTable table,
                                  CrossSectionModel crossSection) {
    const xpp::LineEmission emission = xpp::lineEmission(material, parameters.line, conditions, table);
    EmittedIntensity e;
    e.generated = generatedIntensity(material, parameters, conditions.beamEnergyKeV, crossSection);
    e.absorption = emission.absorption;
    e.fluorescence = emission.fluorescence;
    return e;
}

double thinFilmIntensity(const EmissionParameters& parameters, double massFraction, double massThicknessGcm2,
                         double beamEnergyKeV) {
    const double sigma = vacancyCrossSection(parameters, beamEnergyKeV * 1000.0);
    return checkedDivide(avogadro * massFraction * massThicknessGcm2, parameters.atomicWeight,
                         "the thin-film intensity of " + xpp::nameOf(parameters.line)) *
           parameters.photonsPerVacancy() * sigma / (4.0 * std::numbers::pi);
}

double thinFilmAbsorption(double chi, double massThicknessGcm2) {
    const double x = chi * massThicknessGcm2;
    if (!(x >= 0) || !std::isfinite(x)) throw AnalysisError("The absorption path of a thin film is negative or not finite");
    // Below this the series 1 - x/2 + x²/6 is exact to the last bit of a double.
    if (x < 1e-8) return 1.0 - x / 2.0;
    return -std::expm1(-x) / x;
}

}  // namespace xq::physics
