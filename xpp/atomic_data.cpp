/*
 * Serves element constants from tables filled out of xraylib on first use, and attenuation
 * coefficients by direct call. Each table is a function-local static, so C++ initialises it once
 * even with several threads, and it is only read afterwards. A table slot is empty where xraylib
 * has no value: the functions ending in IfAny pass that on, while the others turn it into an
 * AnalysisError. Atomic numbers outside the tables go straight to xraylib.
 */
#include "xpp/atomic_data.h"

#include <xraylib/xraylib.h>

#include <cstddef>
#include <optional>
#include <string>
#include <vector>

#include "core/checked_math.h"
#include "xpp/xraylib_lookup.h"
#include "core/elements.h"

namespace xq::xpp {

namespace {

// Maps by name, so the enum's order need not follow xraylib's numbering. The return after the
// switch is reached only by a value that is no enumerator.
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

// xraylib numbers single lines with negative macros, so tables are indexed by enumerator and the
// macro is used only in the call. KA_LINE and KB_LINE stand for whole groups.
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

// The values looked up are constants of each element: every correction of every pixel asks for the
// same few many times, so each table is looked up once, whole, when it is first asked for (xraylib
// makes and frees an error record for every value it lacks).
constexpr int tabledElements = 119;  // Z 0 to 118
// Must equal the number of Shell enumerators, as transitionCount must for Transition. With a width
// of 10, an eleventh shell of Z 26 would land on slot 270, which is the K shell of Z 27.
constexpr int shellCount = 10;
constexpr int transitionCount = 13;

// One row of Count slots per element: for shells, L3 (index 3) of Z 26 is at 26 x 10 + 3 = 263.
// The row of Z 0 is never filled and stays empty.
template <int Count, typename Lookup>
std::vector<std::optional<double>> tableOf(Lookup lookup) {
    std::vector<std::optional<double>> table(static_cast<std::size_t>(tabledElements * Count));
    for (int z = 1; z < tabledElements; ++z)
        for (int i = 0; i < Count; ++i) table[static_cast<std::size_t>(z * Count + i)] = lookup(z, i);
    return table;
}

bool tabled(int atomicNumber) { return atomicNumber >= 0 && atomicNumber < tabledElements; }

// The message can be built for any number, since symbolOf falls back to a form such as Z130.
double required(std::optional<double> value, int atomicNumber, const std::string& what) {
    if (!value) throw AnalysisError("No " + what + " of " + symbolOf(atomicNumber) + " in the atomic data");
    return *value;
}

}  // namespace

// Two separate refusals: text that names no element, and a real element outside the range, such as
// H with Z 1. The second message spells out the limits, so it has to change together with the
// constants.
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

// The names stand in enumerator order, because the enum value is the index.
const char* nameOf(Shell shell) {
    static constexpr const char* names[] = {"K", "L1", "L2", "L3", "M1", "M2", "M3", "M4", "M5", "N1"};
    return names[static_cast<int>(shell)];
}

// One value per element, so the slot is the atomic number itself and the lookup ignores its second
// argument.
double atomicWeight(int atomicNumber) {
    const auto lookUp = [](int z, int) { return lookedUp([&](xrl_error** e) { return AtomicWeight(z, e); }); };
    static const std::vector<std::optional<double>> table = tableOf<1>(lookUp);
    return required(tabled(atomicNumber) ? table[static_cast<std::size_t>(atomicNumber)] : lookUp(atomicNumber, 0),
                    atomicNumber, "atomic weight");
}

// Absence is a normal answer here: Heinrich's formula reads a missing edge as 0 eV, which puts
// every photon above it.
std::optional<double> edgeEnergyIfAny(int atomicNumber, Shell shell) {
    const auto lookUp = [](int z, int i) {
        return lookedUp([&](xrl_error** e) { return EdgeEnergy(z, xraylibShell(static_cast<Shell>(i)), e); });
    };
    static const std::vector<std::optional<double>> table = tableOf<shellCount>(lookUp);
    const int i = static_cast<int>(shell);
    return tabled(atomicNumber) ? table[static_cast<std::size_t>(atomicNumber * shellCount + i)] : lookUp(atomicNumber, i);
}

double edgeEnergy(int atomicNumber, Shell shell) {
    return required(edgeEnergyIfAny(atomicNumber, shell), atomicNumber,
                    std::string(nameOf(shell)) + " edge energy");
}

std::optional<double> fluorescenceYieldIfAny(int atomicNumber, Shell shell) {
    const auto lookUp = [](int z, int i) {
        return lookedUp([&](xrl_error** e) { return FluorYield(z, xraylibShell(static_cast<Shell>(i)), e); });
    };
    static const std::vector<std::optional<double>> table = tableOf<shellCount>(lookUp);
    const int i = static_cast<int>(shell);
    return tabled(atomicNumber) ? table[static_cast<std::size_t>(atomicNumber * shellCount + i)] : lookUp(atomicNumber, i);
}

std::optional<double> jumpRatioIfAny(int atomicNumber, Shell shell) {
    const auto lookUp = [](int z, int i) {
        return lookedUp([&](xrl_error** e) { return JumpFactor(z, xraylibShell(static_cast<Shell>(i)), e); });
    };
    static const std::vector<std::optional<double>> table = tableOf<shellCount>(lookUp);
    const int i = static_cast<int>(shell);
    return tabled(atomicNumber) ? table[static_cast<std::size_t>(atomicNumber * shellCount + i)] : lookUp(atomicNumber, i);
}

// Rows are 13 wide here, not 10: KBeta (index 5) of Z 26 is at 26 x 13 + 5 = 343.
std::optional<double> transitionEnergyIfAny(int atomicNumber, Transition transition) {
    const auto lookUp = [](int z, int i) {
        return lookedUp([&](xrl_error** e) { return LineEnergy(z, xraylibLine(static_cast<Transition>(i)), e); });
    };
    static const std::vector<std::optional<double>> table = tableOf<transitionCount>(lookUp);
    const int i = static_cast<int>(transition);
    return tabled(atomicNumber) ? table[static_cast<std::size_t>(atomicNumber * transitionCount + i)]
                                : lookUp(atomicNumber, i);
}

std::optional<double> radiativeRateIfAny(int atomicNumber, Transition transition) {
    const auto lookUp = [](int z, int i) {
        return lookedUp([&](xrl_error** e) { return RadRate(z, xraylibLine(static_cast<Transition>(i)), e); });
    };
    static const std::vector<std::optional<double>> table = tableOf<transitionCount>(lookUp);
    const int i = static_cast<int>(transition);
    return tabled(atomicNumber) ? table[static_cast<std::size_t>(atomicNumber * transitionCount + i)]
                                : lookUp(atomicNumber, i);
}

// Not tabled, because energy is continuous; tableMac keeps recent results per thread, so repeated
// requests through it do not come back here.
double xraylibTotalMac(int atomicNumber, double energyKeV) {
    const auto value = lookedUp([&](xrl_error** e) { return CS_Total(atomicNumber, energyKeV, e); });
    if (!value)
        throw AnalysisError("No xraylib mass absorption coefficient of " + symbolOf(atomicNumber) + " at " +
                            std::to_string(energyKeV) + " keV");
    return *value;
}

}  // namespace xq::xpp
