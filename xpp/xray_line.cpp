/*
 * Turns text such as "CU:LB" into an element, a family and a branch, and maps these to the ionised
 * shell, the line's energy and its absorption edge. Plain switches choose the shell or transition,
 * and the figures come from the atomic data lookups. The edge is looked up for the shell that
 * ionisedShell picks, so the two agree by construction.
 */
#include "xpp/xray_line.h"

#include "core/checked_math.h"
#include "core/text.h"

namespace xq::xpp {

XrayLine parseXrayLine(const std::string& text) {
    const auto colon = text.find(':');
    // A colon at position 0 would leave an empty symbol, so it is refused here with the expected
    // form instead of reaching the element lookup.
    if (colon == std::string::npos || colon == 0)
        throw AnalysisError("Cannot read the line \"" + text + "\": write it as symbol:family, e.g. FE:K or CU:LA");
    XrayLine line;
    line.atomicNumber = atomicNumberOf(text.substr(0, colon));
    const std::string rest = text.substr(colon + 1);
    const auto lower = [](char c) { return lowerCased(std::string(1, c))[0]; };
    if (rest.empty() || rest.size() > 2)
        throw AnalysisError("Cannot read the line \"" + text + "\": the family is K, L or M, then a or b");
    switch (lower(rest[0])) {
        case 'k': line.family = LineFamily::K; break;
        case 'l': line.family = LineFamily::L; break;
        case 'm': line.family = LineFamily::M; break;
        default: throw AnalysisError("Cannot read the line \"" + text + "\": the family is K, L or M");
    }
    // With the family letter alone the branch keeps its default, alpha: "FE:K" and "FE:KA" give
    // the same line.
    if (rest.size() == 2) {
        const char branch = lower(rest[1]);
        if (branch == 'b')
            line.branch = LineBranch::beta;
        else if (branch != 'a')
            throw AnalysisError("Cannot read the line \"" + text + "\": after the family, a (alpha) or b (beta)");
    }
    return line;
}

std::string nameOf(const XrayLine& line) {
    // Indexed by the enumerator's value, so the order must follow that of LineFamily.
    static constexpr const char* families[] = {"K", "L", "M"};
    return symbolOf(line.atomicNumber) + " " + families[static_cast<int>(line.family)] +
           (line.branch == LineBranch::alpha ? "a" : "b");
}

Shell ionisedShell(const XrayLine& line) {
    const bool alpha = line.branch == LineBranch::alpha;
    switch (line.family) {
        case LineFamily::K: return Shell::K;
        case LineFamily::L: return alpha ? Shell::L3 : Shell::L2;
        case LineFamily::M: return alpha ? Shell::M5 : Shell::M4;
    }
    return Shell::K;
}

double lineEnergy(const XrayLine& line) {
    const bool alpha = line.branch == LineBranch::alpha;
    Transition transition = Transition::KAlpha;
    switch (line.family) {
        case LineFamily::K: transition = alpha ? Transition::KAlpha : Transition::KBeta; break;
        case LineFamily::L: transition = alpha ? Transition::L3M5 : Transition::L2M4; break;
        case LineFamily::M: transition = alpha ? Transition::M5N7 : Transition::M4N6; break;
    }
    // An element can lack the transition; the empty result becomes an error that names the line.
    const auto energy = transitionEnergyIfAny(line.atomicNumber, transition);
    if (!energy) throw AnalysisError("No " + nameOf(line) + " line in the atomic data");
    return *energy;
}

double ionisationEdge(const XrayLine& line) {
    return edgeEnergy(line.atomicNumber, ionisedShell(line));
}

}  // namespace xq::xpp
