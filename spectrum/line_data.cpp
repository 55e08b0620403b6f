// Line weights from xraylib: for a line from shell s, weight = n_s omega_s R, with n_s the vacancies
// in s per ionisation (initial vacancies in proportion to the shell's electrons, then moved down by
// the Coster-Kronig transitions f_ij), omega_s the fluorescence yield and R the radiative rate.
#include "spectrum/line_data.h"

#include <xraylib/xraylib.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <optional>
#include <span>

#include "core/checked_math.h"
#include "spectrum/empirical_weights.h"

namespace xq::spectrum {

namespace {

struct FamilyLine {
    const char* name;
    int shell;       ///< xraylib shell the vacancy is in
    int lines[2];    ///< xraylib line(s) the name stands for (0: none)
    bool alpha;
};

// Lines of each family, by the shell they start from.
constexpr FamilyLine kLines[] = {
    {"Ka1", K_SHELL, {KL3_LINE, 0}, true},        {"Ka2", K_SHELL, {KL2_LINE, 0}, true},
    {"Kb1", K_SHELL, {KM3_LINE, 0}, false},       {"Kb3", K_SHELL, {KM2_LINE, 0}, false},
    {"Kb2", K_SHELL, {KN3_LINE, KN2_LINE}, false},
};
constexpr FamilyLine lLines[] = {
    {"La1", L3_SHELL, {L3M5_LINE, 0}, true},      {"La2", L3_SHELL, {L3M4_LINE, 0}, true},
    {"Lb1", L2_SHELL, {L2M4_LINE, 0}, false},     {"Lb2", L3_SHELL, {L3N5_LINE, L3N4_LINE}, false},
    {"Lb3", L1_SHELL, {L1M3_LINE, 0}, false},     {"Lb4", L1_SHELL, {L1M2_LINE, 0}, false},
    {"Lg1", L2_SHELL, {L2N4_LINE, 0}, false},     {"Lg3", L1_SHELL, {L1N3_LINE, 0}, false},
    {"Ll", L3_SHELL, {L3M1_LINE, 0}, false},      {"Ln", L2_SHELL, {L2M1_LINE, 0}, false},
};
constexpr FamilyLine mLines[] = {
    {"Ma1", M5_SHELL, {M5N7_LINE, 0}, true},      {"Ma2", M5_SHELL, {M5N6_LINE, 0}, true},
    {"Mb", M4_SHELL, {M4N6_LINE, 0}, false},      {"Mg", M3_SHELL, {M3N5_LINE, M3N4_LINE}, false},
    {"Mz", M5_SHELL, {M5N3_LINE, 0}, false},      {"M2N4", M2_SHELL, {M2N4_LINE, 0}, false},
};

// Vacancies per ionisation of the family's shells after Coster-Kronig transitions, indexed by
// xraylib shell. Initial vacancies follow the shells' electron counts (2, 2, 4 for L; 2, 2, 4, 4, 6 for M).
std::array<double, 9> vacancies(int Z, LineFamily family) {
    std::array<double, 9> n{};
    const auto f = [Z](int transition) { return CosKronTransProb(Z, transition, nullptr); };
    if (family == LineFamily::K) {
        n[K_SHELL] = 1;
    } else if (family == LineFamily::L) {
        n[L1_SHELL] = 2;
        n[L2_SHELL] = 2 + f(FL12_TRANS) * n[L1_SHELL];
        n[L3_SHELL] = 4 + f(FL13_TRANS) * n[L1_SHELL] + f(FL23_TRANS) * n[L2_SHELL];
    } else {
        n[M1_SHELL] = 2;
        n[M2_SHELL] = 2 + f(FM12_TRANS) * n[M1_SHELL];
        n[M3_SHELL] = 4 + f(FM13_TRANS) * n[M1_SHELL] + f(FM23_TRANS) * n[M2_SHELL];
        n[M4_SHELL] = 4 + f(FM14_TRANS) * n[M1_SHELL] + f(FM24_TRANS) * n[M2_SHELL] + f(FM34_TRANS) * n[M3_SHELL];
        n[M5_SHELL] = 6 + f(FM15_TRANS) * n[M1_SHELL] + f(FM25_TRANS) * n[M2_SHELL] +
                      f(FM35_TRANS) * n[M3_SHELL] + f(FM45_TRANS) * n[M4_SHELL];
    }
    return n;
}

// Lines are known up to americium.
constexpr int lastElement = 95;

}  // namespace

LineFamily familyNamed(char letter) {
    if (const std::optional<LineFamily> family = lineFamilyNamed(letter)) return *family;
    throw AnalysisError(std::string("\"") + letter + "\" is not a line family (K, L or M)");
}

std::string elementSymbol(int atomicNumber) {
    const std::string_view symbol = chemicalSymbolOf(atomicNumber);
    return symbol.empty() ? "element " + std::to_string(atomicNumber) : std::string(symbol);
}

double FamilyLines::alphaEnergyEv() const {
    double weighted = 0, weights = 0;
    for (const XrayLine& line : lines)
        if (line.alpha) weighted += line.weight * line.energyEv, weights += line.weight;
    return weighted / weights;
}

double FamilyLines::totalWeight() const {
    double sum = 0;
    for (const XrayLine& line : lines) sum += line.weight;
    return sum;
}

FamilyLines lineFamilyOf(int Z, LineFamily family) {
    const std::string name = elementSymbol(Z) + " " + letterOf(family);
    if (Z < 3 || Z > lastElement) throw AnalysisError("No X-ray lines of " + name + " are known");
    FamilyLines result;
    result.atomicNumber = Z;
    result.family = family;
    const auto familyLines = family == LineFamily::K   ? std::span<const FamilyLine>(kLines)
                       : family == LineFamily::L ? std::span<const FamilyLine>(lLines)
                                             : std::span<const FamilyLine>(mLines);
    result.edgeEv = 1000 * EdgeEnergy(Z, family == LineFamily::K ? K_SHELL : family == LineFamily::L ? L3_SHELL : M5_SHELL, nullptr);
    const std::array<double, 9> n = vacancies(Z, family);
    for (const FamilyLine& member : familyLines) {
        double weight = 0, weightedEnergy = 0;
        for (const int line : member.lines) {
            if (line == 0) continue;
            const double energyKev = LineEnergy(Z, line, nullptr);
            const double rate = RadRate(Z, line, nullptr);
            if (energyKev <= 0 || rate <= 0) continue;
            const double w = n[member.shell] * FluorYield(Z, member.shell, nullptr) * rate;
            weight += w;
            weightedEnergy += w * 1000 * energyKev;
        }
        if (weight > 0) result.lines.push_back({member.name, weightedEnergy / weight, weight, member.alpha});
    }
    applyEmpiricalWeights(result);
    double alphaWeight = 0;
    for (const XrayLine& line : result.lines)
        if (line.alpha) alphaWeight += line.weight;
    if (!(alphaWeight > 0) || !(result.edgeEv > 0))
        throw AnalysisError("No " + std::string(1, letterOf(family)) + " alpha lines of " + elementSymbol(Z) +
                            " are known");
    for (XrayLine& line : result.lines) line.weight /= alphaWeight;
    std::stable_sort(result.lines.begin(), result.lines.end(),
                     [](const XrayLine& a, const XrayLine& b) { return a.weight > b.weight; });
    return result;
}

std::vector<FamilyLines> emittedFamilies(int atomicNumber) {
    std::vector<FamilyLines> families;
    for (const LineFamily f : {LineFamily::K, LineFamily::L, LineFamily::M}) {
        try {
            families.push_back(lineFamilyOf(atomicNumber, f));
        } catch (const AnalysisError&) {
            // the element emits no such family
        }
    }
    return families;
}

std::optional<FamilyLines> quantifiedFamily(int atomicNumber, double beamKv,
                                            const std::function<bool(const FamilyLines&)>& usable) {
    const double limitEv = 1000 * beamKv / 1.5;
    for (FamilyLines& family : emittedFamilies(atomicNumber))
        if (family.edgeEv < limitEv && usable(family)) return std::move(family);
    return std::nullopt;
}

double siliconEscapeFraction(double energyEv) {
    constexpr int silicon = 14;
    const double edgeEv = 1000 * EdgeEnergy(silicon, K_SHELL, nullptr);
    if (energyEv <= edgeEv) return 0;
    // Escape from the entrance face of a thick Si crystal (Reed and Ware): the photon is absorbed at
    // depth with attenuation muE, and the Si K photon it releases leaves with attenuation muK.
    const double muE = CS_Total(silicon, energyEv / 1000, nullptr);
    const double muK = CS_Total(silicon, siliconEscapeEv / 1000, nullptr);
    const double jump = JumpFactor(silicon, K_SHELL, nullptr);
    const double omega = FluorYield(silicon, K_SHELL, nullptr);
    return 0.5 * omega * (1 - 1 / jump) * (1 - muK / muE * std::log(1 + muE / muK));
}

}  // namespace xq::spectrum
