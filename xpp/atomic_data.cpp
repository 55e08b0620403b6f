#include "xpp/atomic_data.h"

#include <xraylib/xraylib.h>

#include <string>

#include "core/checked_math.h"
#include "core/elements.h"

namespace xq::xpp {

namespace {

// One xraylib call: its value, or nothing with the error freed.
template <typename Lookup>
std::optional<double> lookedUp(Lookup lookup) {
    xrl_error* error = nullptr;
    const double value = lookup(&error);
    if (error != nullptr) {
        xrl_error_free(error);
        return std::nullopt;
    }
    if (!(value > 0)) return std::nullopt;
    return value;
}

int xraylibShell(Shell shell) {
    switch (shell) {
        case Shell::K: return K_SHELL;
        case Shell::L1: return L1_SHELL;
        case Shell::L2: return L2_SHELL;
        case Shell::L3: return L3_SHELL;
        case Shell::M1: return M1_SHELL;
        case Shell::M2: return M2_SHELL;
        case Shell::M3: return M3_SHELL;
        case Shell::M4: return M4_SHELL;
        case Shell::M5: return M5_SHELL;
        case Shell::N1: return N1_SHELL;
    }
    return K_SHELL;
}

int xraylibLine(Transition transition) {
    switch (transition) {
        case Transition::KL2: return KL2_LINE;
        case Transition::KL3: return KL3_LINE;
        case Transition::KM2: return KM2_LINE;
        case Transition::KM3: return KM3_LINE;
        case Transition::KAlpha: return KA_LINE;
        case Transition::KBeta: return KB_LINE;
        case Transition::L3M4: return L3M4_LINE;
        case Transition::L3M5: return L3M5_LINE;
        case Transition::L3N5: return L3N5_LINE;
        case Transition::L2M4: return L2M4_LINE;
        case Transition::L2N4: return L2N4_LINE;
        case Transition::M5N7: return M5N7_LINE;
        case Transition::M4N6: return M4N6_LINE;
    }
    return KA_LINE;
}

double required(std::optional<double> value, int atomicNumber, const std::string& what) {
    if (!value) throw AnalysisError("No " + what + " of " + symbolOf(atomicNumber) + " in the atomic data");
    return *value;
}

}  // namespace

int atomicNumberOf(const std::string& symbol) {
    const int z = atomicNumberOfSymbol(symbol);
    if (z <= 0) throw AnalysisError("Unknown element \"" + symbol + "\"");
    if (z < lightestElement || z > heaviestElement)
        throw AnalysisError("The XPP correction covers B (Z 5) to U (Z 92): " + symbolOf(z) + " (Z " +
                            std::to_string(z) + ") is not among them");
    return z;
}

std::string symbolOf(int atomicNumber) {
    const std::string symbol = upperCaseSymbolOf(atomicNumber);
    return symbol.empty() ? "Z" + std::to_string(atomicNumber) : symbol;
}

const char* nameOf(Shell shell) {
    static constexpr const char* names[] = {"K", "L1", "L2", "L3", "M1", "M2", "M3", "M4", "M5", "N1"};
    return names[static_cast<int>(shell)];
}

double atomicWeight(int atomicNumber) {
    return required(lookedUp([&](xrl_error** e) { return AtomicWeight(atomicNumber, e); }), atomicNumber,
                    "atomic weight");
}

std::optional<double> edgeEnergyIfAny(int atomicNumber, Shell shell) {
    return lookedUp([&](xrl_error** e) { return EdgeEnergy(atomicNumber, xraylibShell(shell), e); });
}

double edgeEnergy(int atomicNumber, Shell shell) {
    return required(edgeEnergyIfAny(atomicNumber, shell), atomicNumber,
                    std::string(nameOf(shell)) + " edge energy");
}

std::optional<double> fluorescenceYieldIfAny(int atomicNumber, Shell shell) {
    return lookedUp([&](xrl_error** e) { return FluorYield(atomicNumber, xraylibShell(shell), e); });
}

std::optional<double> jumpRatioIfAny(int atomicNumber, Shell shell) {
    return lookedUp([&](xrl_error** e) { return JumpFactor(atomicNumber, xraylibShell(shell), e); });
}

std::optional<double> transitionEnergyIfAny(int atomicNumber, Transition transition) {
    return lookedUp([&](xrl_error** e) { return LineEnergy(atomicNumber, xraylibLine(transition), e); });
}

std::optional<double> radiativeRateIfAny(int atomicNumber, Transition transition) {
    return lookedUp([&](xrl_error** e) { return RadRate(atomicNumber, xraylibLine(transition), e); });
}

double xraylibTotalMac(int atomicNumber, double energyKeV) {
    const auto value = lookedUp([&](xrl_error** e) { return CS_Total(atomicNumber, energyKeV, e); });
    if (!value)
        throw AnalysisError("No xraylib mass absorption coefficient of " + symbolOf(atomicNumber) + " at " +
                            std::to_string(energyKeV) + " keV");
    return *value;
}

}  // namespace xq::xpp
