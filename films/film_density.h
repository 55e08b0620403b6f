// The density of a film from its composition, for its thickness from its mass thickness.
//
// Rule: specific volumes add. Each element given an oxygen ratio, with oxygen in the film to
// bind, counts as its oxide at that oxide's density (the table below, crystalline densities of
// the handbooks), the oxygen it binds taken from the film's oxygen; every other element at the
// density of the element as a solid (xraylib); gases (an element whose density at room
// temperature is below 0.1 g/cm3, and oxygen left over from the oxides) take no volume and are
// left out of the rule. Example: a glass of 54 SiO2, 13 MgO, 16.5 CaO, 14 FeO wt % gives
// 3.1 g/cm3.
#pragma once

#include <string>
#include <vector>

#include "xpp/material.h"
#include "xpp/xpp.h"

namespace xq::films {

struct DensityEstimate {
    double gcm3 = 0;
    std::string rule;  ///< "from the oxides MgO, SiO2 and the elements Fe", for the output
};

/// The density of the film by the rule above; an AnalysisError when no element of it takes a
/// volume.
DensityEstimate densityOf(const xpp::Material& film, const std::vector<xpp::OxygenRatio>& oxideRatios);

/// The density (g/cm3) of the oxide of element Z with `oxygenPerAtom` oxygen atoms per atom, when
/// the table holds it; 0 otherwise.
double oxideDensity(int atomicNumber, double oxygenPerAtom);

}  // namespace xq::films
