// A characteristic line measured for an element: its family, alpha or beta, the shell whose
// ionisation emits it, and its energy.
#pragma once

#include <string>

#include "core/elements.h"
#include "xpp/atomic_data.h"

namespace xq::xpp {

enum class LineBranch { alpha, beta };

struct XrayLine {
    int atomicNumber = 0;
    LineFamily family = LineFamily::K;
    LineBranch branch = LineBranch::alpha;
};

/// A line written "FE:K", "FE:KA", "CU:LB", "au:ma": symbol, colon, family and optional a/b
/// (alpha when omitted). Throws for anything else or an element outside boron to uranium.
XrayLine parseXrayLine(const std::string& text);

/// "FE Ka", "CU Lb": symbol, family and branch.
std::string nameOf(const XrayLine& line);

/// The emitting shell: Kα and Kβ K, Lα L3, Lβ1 L2, Mα M5, Mβ M4.
Shell ionisedShell(const XrayLine& line);

/// Energy (keV) of the line: the weighted Kα or Kβ group, Lα1, Lβ1, Mα1, Mβ; throws when the
/// element does not emit it.
double lineEnergy(const XrayLine& line);

/// Edge energy (keV) of the emitting shell; throws when the element has none.
double ionisationEdge(const XrayLine& line);

}  // namespace xq::xpp
