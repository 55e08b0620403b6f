// Characteristic fluorescence: the intensity that the K or L lines of the specimen's elements add
// to one analysed element's line, relative to what the beam generates directly.
#pragma once

#include <string>

#include "core/records.h"
#include "zaf/element_list.h"
#include "zaf/za_factors.h"

namespace xq::zaf {

/// The line of an element that can fluoresce an edge: its family (1 K, 2 L; 0 when neither can)
/// and energy (keV).
struct ExcitingLine {
    int family = 0;
    float lineEnergy = 0;
    float ownEdgeEnergy = 0;  ///< Ec_j (keV) of the line's own shell, set by emittedExcitingLineOf
};

/// The first of element Z's K and L lines, in this order, whose energy lies in the window from
/// edgeEnergy to edgeEnergy + 5 keV, both limits included. M lines never excite.
ExcitingLine excitingLineOf(float atomicNumber, float edgeEnergy);

/// excitingLineOf, where the beam of energy E0 (keV) ionises the line's own shell: a line whose
/// shell it cannot ionise (E0 at or below its edge) is not emitted, and family 0 is returned.
ExcitingLine emittedExcitingLineOf(float atomicNumber, float edgeEnergy, double beamEnergy);

/// w: half the fluorescence yield of the exciting family s (1 K, 2 L) of element Z, from the
/// yield fit omega_s(Z) = exp(a ln Z + b).
float halfFluorescenceYield(float atomicNumber, int family, const std::string& where);

/// T: the excitation factor of fluoresced line code (1 K, 2 L, 3 M) by exciting family s times the
/// overvoltage ratio V = ((E0 / Ec_j - 1) / (E0 / Ec_i - 1))^1.66667 times the jump factor of the code.
float excitationTerm(int lineCode, int family, double beamEnergy, double excitingEdge, double fluorescedEdge,
                     const std::string& where);

/// Fluorescence factor 1 + sum of the contributions of every element j of the list (i included)
/// to entry i, for the mass fractions C_1 to C_n. specimenAbsorption is the specimen's mass
/// absorption for i's line, as the atomic-number and absorption factors left it. An exciting line
/// that the beam cannot ionise (E0 at or below its edge) contributes nothing. Throws AnalysisError
/// naming the entry where a value is undefined.
float fluorescenceFactor(int i, const ElementTable& table, const PerElement& massFraction,
                         const RefinementGeometry& geometry, const AnalysedLine& line, float specimenAbsorption);

}  // namespace xq::zaf
