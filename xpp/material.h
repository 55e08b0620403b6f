// A specimen or standard as the correction sees it: elements and their mass fractions.
#pragma once

#include <vector>

namespace xq::xpp {

struct Constituent {
    int atomicNumber = 0;
    double massFraction = 0;
};

/// Elements in any order, each once; the fractions need not add to 1 (the averages of the
/// correction use them normalised to 1).
using Material = std::vector<Constituent>;

/// The material of one pure element.
inline Material pureElement(int atomicNumber) {
    return {{atomicNumber, 1.0}};
}

}  // namespace xq::xpp
