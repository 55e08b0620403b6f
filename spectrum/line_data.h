// The characteristic lines of an element's K, L or M family: energies from xraylib, relative
// weights from xraylib's radiative rates, fluorescence yields and Coster-Kronig transitions, or,
// where those are known to be poor, from a table of measured family weights.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "core/elements.h"

namespace xq::spectrum {

/// The family of a line letter ('K', 'L' or 'M', either case), else an AnalysisError.
LineFamily familyNamed(char letter);

/// One line of a family.
struct XrayLine {
    std::string name;   ///< "Ka1", "Lb1", "Ma" ...
    double energyEv;    ///< line energy (eV)
    double weight;      ///< relative weight; the alpha group's weights add up to 1
    bool alpha;         ///< part of the alpha group (Ka1+Ka2, La1+La2, Ma1+Ma2)
};

/// Every line of a family the element emits, the strongest first.
struct FamilyLines {
    int atomicNumber = 0;
    LineFamily family = LineFamily::K;
    double edgeEv = 0;          ///< ionisation edge of the family's deepest shell that feeds the alpha group (eV)
    std::vector<XrayLine> lines;

    /// Weight-averaged energy (eV) of the alpha group.
    double alphaEnergyEv() const;
    /// Sum of all weights: the family's count per count of its alpha group.
    double totalWeight() const;
};

/// The family of element Z (3 to 95). An element that has no such family (no line of it in
/// xraylib) is refused with an AnalysisError naming the element and family.
FamilyLines lineFamilyOf(int atomicNumber, LineFamily family);

/// Every family element Z emits (lineFamilyOf refuses none of them), K, L, M in that order.
std::vector<FamilyLines> emittedFamilies(int atomicNumber);

/// The family an element is quantified by at a beam of `beamKv`, the one an analyst takes: the
/// first of K, L and M whose edge (FamilyLines::edgeEv) lies below E0 / 1.5, an overvoltage of at
/// least 1.5, and which `usable` accepts (its alpha group within the spectrum, its physics known);
/// a family the element does not emit is passed over; nothing when no family qualifies. Callers
/// that must name a family all the same choose their own fallback.
std::optional<FamilyLines> quantifiedFamily(int atomicNumber, double beamKv,
                                            const std::function<bool(const FamilyLines&)>& usable);

/// The chemical symbol of element Z ("Fe"), or "element Z" outside the element table.
std::string elementSymbol(int atomicNumber);

/// Si K escape: the energy (eV) a Si detector's escape peak lies below its parent line, and the
/// fraction of a line's photons at `energyEv` that reach it (0 below the Si K edge).
inline constexpr double siliconEscapeEv = 1739.8;
double siliconEscapeFraction(double energyEv);

}  // namespace xq::spectrum
