// The refinement's terms of every analysed line that do not depend on the composition: formed once
// per element table and conditions, then used by every pass and, in maps, by every pixel.
#pragma once

#include <array>
#include <string>
#include <vector>

#include "core/records.h"
#include "zaf/za_factors.h"

namespace xq::zaf {

/// The composition-free terms of analysed line i against every element j of the table.
struct LineTerms {
    std::string label;  ///< "FE K", for messages
    AnalysedLine line;
    PerElement backscatter{};  ///< R of i's shell in a matrix of element j
    PerElement stopping{};     ///< S of element j for i's shell
    PerElement absorption{};   ///< mu of element j for i's line
    double gamma = 0;          ///< absorption scale, 3e-06 (E0^1.66667 - Ec^1.66667)
    double hPure = 0;          ///< inverse absorption function of the pure element
    double fluorescenceEnergy = 0;  ///< 333000 / (E0^1.66667 - Ec^1.66667), of the depth term v
    double atomicWeight = 0;        ///< tabulated, of element i
    /// An element j whose line fluoresces i: the factors of its contribution that do not depend on
    /// the composition, and its line's mass absorption in every element k.
    struct Exciter {
        int j = 0;
        double w = 0, t = 0, muIJ = 0, atomicWeight = 0;
        PerElement muInK{};
    };
    std::vector<Exciter> exciters;
};

/// The terms of entry i, at the beam and geometry of the refinement. Throws AnalysisError naming
/// the entry where one is undefined.
LineTerms lineTermsOf(int i, const ElementTable& table, const RefinementGeometry& geometry, const AnalysedLine& line);

/// Everything the refinement forms before its first pass.
struct PreparedRefinement {
    int elementCount = 0;
    RefinementGeometry geometry;
    std::array<LineTerms, maxElements + 1> lines{};  ///< indexed like the element table
};

/// The terms of every entry: refuses an empty or overfull table, an unknown line or element.
PreparedRefinement prepareRefinement(const ElementTable& table, const AnalysisConditions& conditions);

}  // namespace xq::zaf
