// The X-ray intensity an element's line would have from physics alone, per incident electron and
// steradian: generated in a bulk material (the ionisation cross section integrated along the
// electron's slowing down, less what backscattered electrons take away), emitted through the
// material's absorption and enhanced by its characteristic fluorescence; and generated in a thin
// film crossed at the beam energy.
//
//   EmittedIntensity pure = emittedIntensity(xpp::pureElement(26), line, {15.0, 35.0}, table);
//   double counts = pure.emitted() * solidAngleSr * electrons * efficiency;
//
// Errors, one convention for the module (this header, the emission parameters and the cross
// sections): the inputs are checked first (a beam or electron energy finite and, for an intensity,
// above 0; a thin film's absorption path finite and not negative; the line's yield, radiative rate
// and cross-section rows present, else an AnalysisError naming the line and the datum); operations
// whose operands the tables bound (edges, atomic weights, yields above 0, an overvoltage above 1 in
// the cross section, a slowing-down integral only above the edge) are written plainly; and each
// result has a final finite check: the cross section (whose Bethe form overflows far above any
// beam), the generated intensity (checkedDivide and an overflow check), the thin-film intensity
// (checkedDivide). The XPP model's absorption and fluorescence come checked by xpp/xpp.h's
// convention. Every fault is an AnalysisError naming the line, the shell or the quantity; no inf
// or nan leaves the module.
#pragma once

#include "physics/emission_parameters.h"
#include "xpp/kratio_model.h"
#include "xpp/mass_absorption.h"
#include "xpp/material.h"

namespace xq::physics {

/// Avogadro's number (1/mol).
inline constexpr double avogadro = 6.02214076e23;
/// Electrons per nanoampere second.
inline constexpr double electronsPerNanoCoulomb = 6.241509074e9;

/// Photons of the line generated per electron and steradian (isotropic emission) in a bulk
/// material at the beam energy (keV): the element's fraction in the material as given.
struct GeneratedIntensity {
    double vacancies = 0;          ///< vacancies of the emitting subshell per electron, before backscatter loss
    double backscatterFactor = 0;  ///< R, the share of the ionisation the backscattered electrons leave
    double photonsPerSr = 0;       ///< generated photons of the line per electron and steradian
};
/// A subshell's ionisation cross section (cm²) at an electron energy (eV); Bote & Salvat's unless
/// another model is to be compared with it.
using CrossSectionModel = double (*)(const BoteSalvatRow& subshell, double electronEnergyEv);
GeneratedIntensity generatedIntensity(const xpp::Material& material, const EmissionParameters& parameters,
                                      double beamEnergyKeV, CrossSectionModel crossSection = ionisationCrossSection);

/// The generated intensity, the share of it that leaves the surface towards the detector and the
/// characteristic fluorescence added to it (the XPP model's f(chi) and Reed's gamma).
struct EmittedIntensity {
    GeneratedIntensity generated;
    double absorption = 1;    ///< f(chi)
    double fluorescence = 0;  ///< gamma

    /// Emitted photons per electron and steradian.
    double emitted() const { return generated.photonsPerSr * absorption * (1.0 + fluorescence); }
};
EmittedIntensity emittedIntensity(const xpp::Material& material, const EmissionParameters& parameters,
                                  const xpp::Conditions& conditions, xpp::MacTable table,
                                  CrossSectionModel crossSection = ionisationCrossSection);

/// Photons of the line generated per electron and steradian in a film of the given mass
/// thickness (g/cm²) holding the element at `massFraction`, crossed by electrons of the beam
/// energy (keV) without loss: (N_A/A) C rho t omega p sigma(E0) / 4 pi.
double thinFilmIntensity(const EmissionParameters& parameters, double massFraction, double massThicknessGcm2,
                         double beamEnergyKeV);

/// The share of a line generated uniformly through a film that leaves it: (1 - exp(-chi rho t)) /
/// (chi rho t), with chi = (mu/rho) / sin(psi) (cm²/g) and the mass thickness in g/cm²; 1 at chi 0.
double thinFilmAbsorption(double chi, double massThicknessGcm2);

}  // namespace xq::physics
