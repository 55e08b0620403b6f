// Legend: i the fluoresced element, j the exciting element, s the exciting line family of j
// (1 K, 2 L), E_j its line energy, Ec edge energy (keV), E0 beam energy, w half the fluorescence
// yield of j's line, mu_spec the specimen's mass absorption for E_j, G geometry factor,
// V overvoltage ratio, T excitation term, A tabulated atomic weight, C mass fraction.
#include "zaf/fluorescence.h"

#include <array>
#include <cmath>
#include <cstddef>
#include <string>

#include "core/checked_math.h"
#include "zaf/element_data.h"
#include "zaf/line_terms.h"
#include "zaf/refinement.h"

namespace xq::zaf {

namespace {

// Width (keV) of the window above the fluoresced edge in which a line excites it.
constexpr double excitationWindow = 5;

// Fluorescence yield of the exciting family s: omega_s(Z) = exp(a ln Z + b); slot 0 unused.
struct YieldFit {
    double a, b;
};
constexpr std::array<YieldFit, 3> excitingLineYield{{
    //              a      b
    /* -   */ {0,     0},
    /* 1 K */ {2.373, -8.902},
    /* 2 L */ {2.946, -13.94},
}};

// By the line code of the fluoresced element i (slot 0 unused).
constexpr std::array<float, 4> jumpFactor{0, .88f, .75f, .5f};

// By the line code of i (rows) and the exciting family s of j (columns K, L).
// Slots 0 of both indices unused.
constexpr std::array<std::array<float, 3>, 4> excitationFactor{{
    //             -  s = 1 K  s = 2 L
    /* -   */ {{0, 0,       0}},
    /* 1 K */ {{0, 1,       4.2f}},
    /* 2 L */ {{0, .24f,    1}},
    /* 3 M */ {{0, .02f,    .02f}},
}};

}  // namespace

float halfFluorescenceYield(float atomicNumber, int family, const std::string& where) {
    const YieldFit& yield = excitingLineYield[static_cast<std::size_t>(family)];
    return storeFloat(0.5 * checkedExp(yield.a * checkedLog(atomicNumber, where) + yield.b, where), where);
}

float excitationTerm(int lineCode, int family, double beamEnergy, double excitingEdge, double fluorescedEdge,
                     const std::string& where) {
    const double e0 = beamEnergy;
    const double overvoltageRatio = storeFloat(
        checkedPow(checkedDivide(checkedDivide(e0, excitingEdge, where) - 1,
                                 checkedDivide(e0, fluorescedEdge, where) - 1, where),
                   1.66667, where),
        where);
    const std::size_t code = static_cast<std::size_t>(lineCode), s = static_cast<std::size_t>(family);
    return storeFloat(excitationFactor[code][s] * overvoltageRatio * jumpFactor[code], where);
}

ExcitingLine excitingLineOf(float atomicNumber, float edgeEnergy) {
    for (int family = 1; family <= 2; ++family) {
        const float energy = lineEnergyOf(atomicNumber, family);
        if (edgeEnergy <= energy && energy <= edgeEnergy + excitationWindow) return {family, energy};
    }
    return {};
}

ExcitingLine emittedExcitingLineOf(float atomicNumber, float edgeEnergy, double beamEnergy) {
    ExcitingLine line = excitingLineOf(atomicNumber, edgeEnergy);
    if (line.family == 0) return {};
    line.ownEdgeEnergy = edgeEnergyOf(atomicNumber, line.family * line.family);
    if (beamEnergy <= line.ownEdgeEnergy) return {};
    return line;
}

float fluorescenceFactor(int i, const ElementTable& table, const PerElement& massFraction,
                         const RefinementGeometry& geometry, const AnalysedLine& line, float specimenAbsorption) {
    const LineTerms terms = lineTermsOf(i, table, geometry, line);
    CheckedArithmetic checked;
    return fluorescenceFactorOf(checked, terms, table.elementCount, geometry.geometryFactor, massFraction.data(),
                                specimenAbsorption);
}

}  // namespace xq::zaf
