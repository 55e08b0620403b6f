// Heinrich 1986 (Proc. 11th ICXOM, 67): mu/rho = C Z^4/A lambda^n [1 - exp((b - E)/a)], E in eV,
// lambda = 12397/E in angstrom, with C, a, b and n fitted per edge region of the absorber.
#include "xpp/mass_absorption.h"

#include <array>
#include <bit>
#include <cmath>
#include <cstdint>
#include <functional>
#include <unordered_map>
#include <iterator>
#include <sstream>
#include <vector>

#include "core/checked_math.h"

namespace xq::xpp {

namespace {

// Pouchou & Pichoir 1991, cm²/g; every other pair is Heinrich's.
struct SpecialMac {
    int emitter;
    LineFamily family;
    LineBranch branch;
    int absorber;
    double mac;
};

constexpr LineFamily K = LineFamily::K;
constexpr LineFamily L = LineFamily::L;
constexpr LineFamily M = LineFamily::M;
constexpr LineBranch a = LineBranch::alpha;
constexpr LineBranch b = LineBranch::beta;

// emitter Z, line, absorber Z, mu/rho (cm²/g)
constexpr SpecialMac pouchouPichoir1991[] = {
    // B Ka in B, C, N, O, Al, Si, Ti, V, Cr, Fe, Co, Ni, Zr, Nb, Mo, La, Ta, W, U
    {5, K, a, 5, 3500},   {5, K, a, 6, 6750},   {5, K, a, 7, 11000},  {5, K, a, 8, 16500},
    {5, K, a, 13, 64000}, {5, K, a, 14, 80000}, {5, K, a, 22, 15000}, {5, K, a, 23, 18000},
    {5, K, a, 24, 20700}, {5, K, a, 26, 27800}, {5, K, a, 27, 32000}, {5, K, a, 28, 37000},
    {5, K, a, 40, 4400},  {5, K, a, 41, 4500},  {5, K, a, 42, 4600},  {5, K, a, 57, 2500},
    {5, K, a, 73, 23000}, {5, K, a, 74, 21000}, {5, K, a, 92, 7400},
    // C Ka in B, C, Si, Ti, V, Cr, Fe, Zr, Nb, Mo, Hf, Ta, W
    {6, K, a, 5, 39000},  {6, K, a, 6, 2170},   {6, K, a, 14, 35000}, {6, K, a, 22, 8100},
    {6, K, a, 23, 8850},  {6, K, a, 24, 10700}, {6, K, a, 26, 13500}, {6, K, a, 40, 25000},
    {6, K, a, 41, 24000}, {6, K, a, 42, 20500}, {6, K, a, 72, 18000}, {6, K, a, 73, 17000},
    {6, K, a, 74, 18000},
    // N Ka in B, N, Al, Si, Ti, V, Cr, Fe, Zr, Nb, Mo, Hf, Ta
    {7, K, a, 5, 15800},  {7, K, a, 7, 1640},   {7, K, a, 13, 13800}, {7, K, a, 14, 17000},
    {7, K, a, 22, 4270},  {7, K, a, 23, 4950},  {7, K, a, 24, 5650},  {7, K, a, 26, 7190},
    {7, K, a, 40, 24000}, {7, K, a, 41, 25000}, {7, K, a, 42, 25800}, {7, K, a, 72, 14000},
    {7, K, a, 73, 15500},
    // Si Ka/Ta, S Ka/Au, Cu La/Cu, Cu Lb/Cu, As La/Ga, Mo La/Au
    {14, K, a, 73, 1490}, {16, K, a, 79, 2200}, {29, L, a, 29, 1755}, {29, L, b, 29, 6750},
    {33, L, a, 31, 7000}, {42, L, a, 79, 2200},
    // Mb self-absorption of Gd, Hf, Ta, W; Au Mb/Pt; Hg Mb/Au
    {64, M, b, 64, 4700}, {72, M, b, 72, 3000}, {73, M, b, 73, 2500}, {74, M, b, 74, 2080},
    {79, M, b, 78, 2250}, {80, M, b, 79, 2170},
    // La self-absorption of Sc, Ti, V, Cr, Mn, Fe, Co, Ni
    {21, L, a, 21, 4750}, {22, L, a, 22, 4550}, {23, L, a, 23, 4370}, {24, L, a, 24, 3850},
    {25, L, a, 25, 3340}, {26, L, a, 26, 3350}, {27, L, a, 27, 3260}, {28, L, a, 28, 3560},
};
static_assert(std::size(pouchouPichoir1991) == 19 + 13 + 13 + 6 + 6 + 8);

// Edge energy in eV, 0 where the absorber has no such shell (every photon lies above it).
double edgeEv(int z, Shell shell) {
    return edgeEnergyIfAny(z, shell).value_or(0.0) * 1000.0;
}

std::string noHeinrichValue(int absorber, double energyKeV) {
    std::ostringstream text;
    text << "Heinrich's formula gives no mass absorption coefficient in " << symbolOf(absorber) << " at "
         << energyKeV << " keV; choose the xraylib table";
    return text.str();
}

}  // namespace

const char* nameOf(MacTable table) {
    return table == MacTable::heinrich ? "heinrich" : "xraylib";
}

double heinrichMac(int absorber, double energyKeV) {
    const double E = energyKeV * 1000.0;
    const double Z = absorber;
    const double A = atomicWeight(absorber);
    const double eK = edgeEv(absorber, Shell::K), eL1 = edgeEv(absorber, Shell::L1);
    const double eL2 = edgeEv(absorber, Shell::L2), eL3 = edgeEv(absorber, Shell::L3);
    const double eM1 = edgeEv(absorber, Shell::M1), eM2 = edgeEv(absorber, Shell::M2);
    const double eM3 = edgeEv(absorber, Shell::M3), eM4 = edgeEv(absorber, Shell::M4);
    const double eM5 = edgeEv(absorber, Shell::M5), eN1 = edgeEv(absorber, Shell::N1);
    const double Z2 = Z * Z, Z3 = Z2 * Z, Z4 = Z3 * Z, Z5 = Z4 * Z;
    double C = 0, a = 0, b = 0, n = 0;
    bool belowN1 = false;
    if (E > eK) {
        if (absorber < 6) {
            C = 1.808599e-3 * Z - 2.87536e-4;
            a = -14.15422 * Z2 + 155.6055 * Z + 24.4545;
            b = 18.2 * Z - 103;
            n = -0.01273815 * Z2 + 0.02652873 * Z + 3.34745;
        } else {
            C = 5.253e-3 + 1.33257e-3 * Z - 7.5937e-5 * Z2 + 1.69357e-6 * Z3 - 1.3975e-8 * Z4;
            a = -0.152624 * Z3 + 6.52 * Z2 + 47 * Z;
            n = 3.112 - 0.0121 * Z;
        }
    } else if (E > eL3) {
        C = -9.24e-5 + 1.41478e-4 * Z - 5.24999e-6 * Z2 + 9.85296e-8 * Z3 - 9.07306e-10 * Z4 +
            3.19245e-12 * Z5;
        a = -1.16286e-4 * Z4 + 0.01253775 * Z3 + 0.067429 * Z2 + 17.8096 * Z;
        n = -4.982e-5 * Z2 + 1.889e-3 * Z + 2.7575;
        if (E >= eL2 && E < eL1)
            C *= 0.858;
        else if (E < eL2)
            C *= 0.8933 - 8.29e-3 * Z + 6.38e-5 * Z2;
    } else if (E > eM1) {
        n = 4.4509e-6 * Z3 - 1.08246e-3 * Z2 + 0.084597 * Z + 0.5385;
        if (absorber < 30)
            C = 7.2773258e-9 * Z4 - 1.1641145e-6 * Z3 + 6.9602789e-5 * Z2 - 1.8517159e-3 * Z + 1.889757e-2;
        else
            C = 1.497763e-10 * Z4 - 4.0585911e-8 * Z3 + 4.0424792e-6 * Z2 - 1.73663566e-4 * Z + 3.0039e-3;
        a = -1.8641019e-4 * Z4 + 2.63199611e-2 * Z3 - 0.822863477 * Z2 + 10.2575657 * Z;
        if (absorber < 61)
            b = -1.683474e-4 * Z4 + 0.018972278 * Z3 - 0.536839169 * Z2 + 5.654 * Z;
        else
            b = 3.1779619e-3 * Z4 - 0.699473097 * Z3 + 51.114164 * Z2 - 1232.4022 * Z;
    } else if (E >= eM5) {
        a = (4.62 - 0.04 * Z) * Z;
        C = (-1.29086e-9 * Z3 + 2.209365e-7 * Z2 - 7.83544e-6 * Z + 7.7708e-5) *
            (4.865e-6 * Z3 - 6.561e-4 * Z2 + 0.0162 * Z + 1.406);
        b = (3.78e-4 * Z2 - 0.052 * Z + 2.51) * eM4;
        n = 3 - 0.004 * Z;
        if (E >= eM2)
            C *= -1.285e-4 * Z2 + 0.01955 * Z + 0.584;
        else if (E >= eM3)
            C *= 0.001366 * Z + 1.082;
        else if (E >= eM4)
            C *= 0.95;
        else
            C *= 4.0664e-4 * Z2 - 0.048 * Z + 1.6442;
    } else {
        C = 1.08 * (-6.69827e-9 * Z3 + 1.707073e-6 * Z2 - 1.4653e-4 * Z + 4.3156e-3);
        a = 5.39309e-3 * Z3 - 0.61239 * Z2 + 19.64 * Z;
        b = 4.5 * Z - 113;
        n = 0.3736 + 0.02401 * Z;
        belowN1 = E < eN1;
    }
    const double lambda = 12397.0 / E;
    // Below the N1 edge the bracket is held at its N1 value and the coefficient falls linearly
    // to zero at a cut-off energy.
    const double bracketEnergy = belowN1 ? eN1 : E;
    double mu = C * Z4 / A * std::pow(lambda, n) * (1.0 - std::exp((b - bracketEnergy) / a));
    if (belowN1) {
        const double cutOff = 0.252 * Z2 - 31.1812 * Z + 1042;
        if (!(E > cutOff)) throw AnalysisError(noHeinrichValue(absorber, energyKeV));
        mu *= 1.02 * (E - cutOff) / (eN1 - cutOff);
    }
    if (!(mu > 0) || !std::isfinite(mu)) throw AnalysisError(noHeinrichValue(absorber, energyKeV));
    return mu;
}

std::optional<double> pouchouPichoirMac(const XrayLine& line, int absorber) {
    // Most emitters have no value of their own in the table: they are passed over at once.
    constexpr int mostEmitters = 128;
    static constexpr auto listed = [] {
        std::array<bool, mostEmitters> emitters{};
        for (const SpecialMac& special : pouchouPichoir1991) emitters[static_cast<std::size_t>(special.emitter)] = true;
        return emitters;
    }();
    if (line.atomicNumber < 0 || line.atomicNumber >= mostEmitters || !listed[static_cast<std::size_t>(line.atomicNumber)])
        return std::nullopt;
    for (const SpecialMac& special : pouchouPichoir1991)
        if (special.emitter == line.atomicNumber && special.family == line.family &&
            special.branch == line.branch && special.absorber == absorber)
            return special.mac;
    return std::nullopt;
}

namespace {

// The iteration of a correction asks for the coefficients of the same few lines in the same few
// absorbers at every step, and a map at every pixel: the values formed last are kept per thread
// and given again for the same table, absorber and energy (a fault is not kept: it is raised anew).
struct MacKey {
    std::uint64_t energyBits;
    int absorber;
    bool operator==(const MacKey&) const = default;
};
struct MacKeyHash {
    std::size_t operator()(const MacKey& key) const {
        return std::hash<std::uint64_t>{}(key.energyBits) ^ (std::hash<int>{}(key.absorber) * 0x9e3779b97f4a7c15ull);
    }
};

double tableMac(MacTable table, int absorber, double energyKeV) {
    constexpr std::size_t mostKept = 4096;
    thread_local std::unordered_map<MacKey, double, MacKeyHash> kept[2];
    std::unordered_map<MacKey, double, MacKeyHash>& byEnergy = kept[table == MacTable::xraylib ? 1 : 0];
    // The same energy to the last bit, in the same absorber, is the same coefficient.
    const MacKey key{std::bit_cast<std::uint64_t>(energyKeV), absorber};
    if (const auto found = byEnergy.find(key); found != byEnergy.end()) return found->second;
    const double mac = table == MacTable::xraylib ? xraylibTotalMac(absorber, energyKeV) : heinrichMac(absorber, energyKeV);
    if (byEnergy.size() == mostKept) byEnergy.clear();
    byEnergy.emplace(key, mac);
    return mac;
}

}  // namespace

MassAbsorption massAbsorption(const XrayLine& line, int absorber, MacTable table) {
    if (table == MacTable::xraylib) return {tableMac(table, absorber, lineEnergy(line)), "xraylib CS_Total"};
    if (const auto special = pouchouPichoirMac(line, absorber)) return {*special, "Pouchou & Pichoir 1991"};
    return {tableMac(table, absorber, lineEnergy(line)), "Heinrich 1986"};
}

double massAbsorptionAt(double energyKeV, int absorber, MacTable table) {
    return tableMac(table, absorber, energyKeV);
}

}  // namespace xq::xpp
