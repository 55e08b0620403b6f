// What turns an ionisation into a photon of a measured line: the fluorescence yield of the
// emitting subshell, the line group's share of that subshell's radiative transitions, and the
// Coster-Kronig transfers that bring vacancies of shallower-bound subshells of the same shell
// into it. All from xraylib.
#pragma once

#include <vector>

#include "physics/ionisation_cross_section.h"
#include "xpp/xray_line.h"

namespace xq::physics {

/// A subshell whose vacancies end, with the given probability, in the emitting subshell.
struct VacancySource {
    Subshell shell = Subshell::K;
    double transfer = 1;  ///< 1 for the emitting subshell itself
};

/// The emission parameters of one measured line group: Ka (KL3+KL2), Kb (KM3+KM2), La (L3M5+L3M4),
/// Lb (L2M4), Ma (M5N7+M5N6), Mb (M4N6), the groups the spectrum fit measures.
struct EmissionParameters {
    xpp::XrayLine line;
    Subshell emittingShell = Subshell::K;
    double energyKeV = 0;          ///< the line's energy (keV), as the matrix correction uses it
    double atomicWeight = 0;       ///< g/mol
    double fluorescenceYield = 0;  ///< omega of the emitting subshell
    double lineFraction = 0;       ///< the group's share of the subshell's radiative transitions
    std::vector<VacancySource> sources;  ///< the emitting subshell first, then those feeding it

    /// Photons of the group per vacancy of the emitting subshell.
    double photonsPerVacancy() const { return fluorescenceYield * lineFraction; }
};

/// The parameters of a line; throws naming the line and the datum when xraylib has none (no
/// yield, no transition of the group) or when the cross sections do not cover its subshell.
EmissionParameters emissionParameters(const xpp::XrayLine& line);

/// The subshell of the cross sections that emits the line (Ka and Kb K, La L3, Lb L2, Ma M5, Mb M4).
Subshell emittingSubshell(const xpp::XrayLine& line);

/// Sum over the sources of transfer x ionisation cross section (cm²) at the electron energy (eV):
/// the cross section for a vacancy in the emitting subshell.
double vacancyCrossSection(const EmissionParameters& parameters, double electronEnergyEv);

/// The lowest edge (eV) among the sources: no vacancy is made by electrons below it.
double lowestSourceEdgeEv(const EmissionParameters& parameters);

}  // namespace xq::physics
