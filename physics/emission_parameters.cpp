/*
 * Collects from xraylib and the ionisation table what links an electron's impact to a photon of
 * one line group. emissionParameters picks the emitting subshell, reads its yield and radiative
 * share, and then works out which other subshells of the same shell pass their vacancies to it.
 * The result lists these as sources, each with a transfer probability and a row in the
 * cross-section table. vacancyCrossSection and lowestSourceEdgeEv walk that list, and the latter
 * relies on each source having its row.
 */
#include "physics/emission_parameters.h"

#include <xraylib/xraylib.h>

#include <algorithm>
#include <optional>
#include <string>

#include "core/checked_math.h"
#include "xpp/xraylib_lookup.h"

namespace xq::physics {

namespace {

using xpp::lookedUp;

int xraylibShell(Subshell shell) {
    switch (shell) {
        case Subshell::K: return K_SHELL;
        case Subshell::L1: return L1_SHELL;
        case Subshell::L2: return L2_SHELL;
        case Subshell::L3: return L3_SHELL;
        case Subshell::M1: return M1_SHELL;
        case Subshell::M2: return M2_SHELL;
        case Subshell::M3: return M3_SHELL;
        case Subshell::M4: return M4_SHELL;
        case Subshell::M5: return M5_SHELL;
    }
    // Reached only by a value outside the enumerators; the switch has no default.
    return K_SHELL;
}

// xraylib's Coster-Kronig transition from subshell `from` to the deeper-numbered `to` of one shell
// (L1 -> L3 is FL13), or nothing where the library has none.
std::optional<int> costerKronigTransition(Subshell from, Subshell to) {
    using S = Subshell;
    const auto pair = [&](S a, S b) { return from == a && to == b; };
    if (pair(S::L1, S::L2)) return FL12_TRANS;
    if (pair(S::L1, S::L3)) return FL13_TRANS;
    if (pair(S::L2, S::L3)) return FL23_TRANS;
    if (pair(S::M1, S::M2)) return FM12_TRANS;
    if (pair(S::M1, S::M3)) return FM13_TRANS;
    if (pair(S::M1, S::M4)) return FM14_TRANS;
    if (pair(S::M1, S::M5)) return FM15_TRANS;
    if (pair(S::M2, S::M3)) return FM23_TRANS;
    if (pair(S::M2, S::M4)) return FM24_TRANS;
    if (pair(S::M2, S::M5)) return FM25_TRANS;
    if (pair(S::M3, S::M4)) return FM34_TRANS;
    if (pair(S::M3, S::M5)) return FM35_TRANS;
    if (pair(S::M4, S::M5)) return FM45_TRANS;
    return std::nullopt;
}

double costerKronig(int z, Subshell from, Subshell to) {
    const auto transition = costerKronigTransition(from, to);
    // Both a pair without a transition and a rate that xraylib lacks count as 0: that path simply
    // carries no vacancies.
    if (!transition) return 0.0;
    return lookedUp([&](xrl_error** e) { return CosKronTransProb(z, *transition, e); }).value_or(0.0);
}

// The subshells of the emitting one's shell that lie above it in binding (L1, L2 for L3).
std::vector<Subshell> shallowerSubshells(Subshell emitting) {
    using S = Subshell;
    // The order matters: emissionParameters relies on the list running from the lowest-numbered
    // subshell up, so that a step within the list goes from an earlier entry to a later one. K, L1
    // and M1 have no feeders and give an empty list.
    switch (emitting) {
        case S::L2: return {S::L1};
        case S::L3: return {S::L1, S::L2};
        case S::M2: return {S::M1};
        case S::M3: return {S::M1, S::M2};
        case S::M4: return {S::M1, S::M2, S::M3};
        case S::M5: return {S::M1, S::M2, S::M3, S::M4};
        default: return {};
    }
}

struct GroupTransitions {
    int first;
    // The transitions used here are negative numbers in xraylib, so 0 cannot be mistaken for one
    // of them.
    int second;  // 0: a single transition
};

// Each group must start from the subshell that emittingSubshell returns for the same line, because
// the rates are shares of that subshell's radiative transitions. Change the two functions
// together.
GroupTransitions transitionsOf(const xpp::XrayLine& line) {
    const bool alpha = line.branch == xpp::LineBranch::alpha;
    switch (line.family) {
        case LineFamily::K: return alpha ? GroupTransitions{KL3_LINE, KL2_LINE} : GroupTransitions{KM3_LINE, KM2_LINE};
        case LineFamily::L: return alpha ? GroupTransitions{L3M5_LINE, L3M4_LINE} : GroupTransitions{L2M4_LINE, 0};
        case LineFamily::M: return alpha ? GroupTransitions{M5N7_LINE, M5N6_LINE} : GroupTransitions{M4N6_LINE, 0};
    }
    return {KL3_LINE, KL2_LINE};
}

}  // namespace

Subshell emittingSubshell(const xpp::XrayLine& line) {
    const bool alpha = line.branch == xpp::LineBranch::alpha;
    switch (line.family) {
        case LineFamily::K: return Subshell::K;
        case LineFamily::L: return alpha ? Subshell::L3 : Subshell::L2;
        case LineFamily::M: return alpha ? Subshell::M5 : Subshell::M4;
    }
    return Subshell::K;
}

EmissionParameters emissionParameters(const xpp::XrayLine& line) {
    const int z = line.atomicNumber;
    const std::string name = xpp::nameOf(line);
    EmissionParameters p;
    p.line = line;
    p.emittingShell = emittingSubshell(line);
    p.energyKeV = xpp::lineEnergy(line);
    p.atomicWeight = xpp::atomicWeight(z);
    const auto yield = lookedUp([&](xrl_error** e) { return FluorYield(z, xraylibShell(p.emittingShell), e); });
    // Unlike a missing Coster-Kronig rate, a missing yield stops the calculation, since no photon
    // count could be formed without it.
    if (!yield)
        throw AnalysisError("No fluorescence yield of the " + std::string(nameOf(p.emittingShell)) + " shell of " +
                            xpp::symbolOf(z) + " in the atomic data");
    p.fluorescenceYield = *yield;
    const GroupTransitions group = transitionsOf(line);
    double share = 0;
    // Rates of 0.5 and 0.3 give a share of 0.8. If one transition of a pair is missing it adds 0,
    // and only a group without any rate is refused below.
    for (const int transition : {group.first, group.second})
        if (transition != 0) share += lookedUp([&](xrl_error** e) { return RadRate(z, transition, e); }).value_or(0.0);
    if (!(share > 0)) throw AnalysisError("No radiative rate of " + name + " in the atomic data");
    p.lineFraction = share;

    // transfer[j]: the probability that a vacancy made in subshell j ends in the emitting one, by
    // one Coster-Kronig step or a chain of them (L1 -> L2 -> L3), the deepest-numbered first.
    const std::vector<Subshell> shallower = shallowerSubshells(p.emittingShell);
    std::vector<double> transfer(shallower.size(), 0.0);
    // Runs from the last entry to the first, because transfer[j] uses transfer[k] of the later
    // entries, which must be finished by then. The test j-- > 0 lets the unsigned index stop after
    // 0 and skips an empty list.
    for (std::size_t j = shallower.size(); j-- > 0;) {
        double t = costerKronig(z, shallower[j], p.emittingShell);
        // Example for L3 with rates of 0.1 for L1 to L2, 0.5 for L1 to L3 and 0.15 for L2 to L3:
        // L2 is done first and gets 0.15, then L1 gets 0.5 + 0.1 x 0.15 = 0.515.
        for (std::size_t k = j + 1; k < shallower.size(); ++k) t += costerKronig(z, shallower[j], shallower[k]) * transfer[k];
        transfer[j] = t;
    }
    p.sources.push_back({p.emittingShell, 1.0});
    for (std::size_t j = shallower.size(); j-- > 0;)
        if (transfer[j] > 0 && boteSalvatRowIfAny(z, shallower[j]) != nullptr) p.sources.push_back({shallower[j], transfer[j]});
    // The emitting subshell itself cannot be left out: without its row the line is refused.
    if (boteSalvatRowIfAny(z, p.emittingShell) == nullptr)
        throw AnalysisError("No ionisation cross section of the " + std::string(nameOf(p.emittingShell)) + " shell of " +
                            xpp::symbolOf(z));
    return p;
}

double vacancyCrossSection(const EmissionParameters& parameters, double electronEnergyEv) {
    double sigma = 0;
    // A source whose edge is at or above the electron energy adds 0. With cross sections of 3 for
    // L3 and 1 for L1 and an L1 transfer of 0.515, the sum is 3.515 in the same unit.
    for (const VacancySource& source : parameters.sources)
        sigma += source.transfer * ionisationCrossSection(parameters.line.atomicNumber, source.shell, electronEnergyEv);
    return sigma;
}

double lowestSourceEdgeEv(const EmissionParameters& parameters) {
    double lowest = 0;
    for (const VacancySource& source : parameters.sources) {
        // Dereferenced without a test, which holds for sources built by emissionParameters; a list
        // filled in another way must keep to the same rule.
        const double edge = boteSalvatRowIfAny(parameters.line.atomicNumber, source.shell)->edgeEv;
        // 0 marks that no edge has been taken yet, so the first one is accepted as it is; an empty
        // source list returns 0.
        lowest = lowest == 0 ? edge : std::min(lowest, edge);
    }
    return lowest;
}

}  // namespace xq::physics
