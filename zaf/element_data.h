// Constant tables of the ZAF refinement: line and edge energies, atomic weights and mass
// absorption coefficients for any element Z = 1 to 92. These are the refinement's own fits,
// separate from those of the first stage.
#pragma once

#include <array>
#include <cstddef>

namespace xq::zaf {

/// Energy fit exp(x a x + x b +/- c), x = ln Z.
struct EnergyFit {
    float a, b, c;
};

/// Line energies: E = exp(x a x + x b + c); row = line code (1 K, 2 L, 3 M), slot 0 unused.
inline constexpr std::array<EnergyFit, 4> lineEnergyCoefficients{{
    //          a             b          c
    /* -   */ {0,            0,         0},
    /* 1 K */ {-1.8860E-2f,  2.21859f,  -5.17083f},
    /* 2 L */ {-.123941f,    3.29533f,  -9.75836f},
    /* 3 M */ {-.47555f,     6.84662f,  -20.0833f},
}};

/// Edge energies: E = exp(x a x + x b - c); row = shell, slot 0 unused.
/// The edge of line code l is shell l^2 (K, L3, M5).
inline constexpr std::array<EnergyFit, 10> edgeEnergyCoefficients{{
    //           a             b           c
    /* -    */ {0,            0,          0},
    /* 1 K  */ {-3.97391E-2f, 2.423f,     5.5091f},
    /* 2 L1 */ {-.033916f,    2.82526f,   9.03526f},
    /* 3 L2 */ {-8.65397E-2f, 3.32315f,   10.2505f},
    /* 4 L3 */ {-.228343f,    4.31172f,   12.0025f},
    /* 5 M1 */ {1.25179f,     -7.838f,    -11.5803f},
    /* 6 M2 */ {.834903f,     -4.14925f,  -3.33802f},
    /* 7 M3 */ {.442217f,     -.979241f,  3.15348f},
    /* 8 M4 */ {.25141f,      .931913f,   8.03561f},
    /* 9 M5 */ {.272951f,     .688906f,   7.4243f},
}};
inline constexpr int shellCount = static_cast<int>(edgeEnergyCoefficients.size()) - 1;

/// Absorption region k (1 to 9) holds the energies from the edge of shell k up to the edge of
/// shell k - 1; region 10 the energies below the M5 edge.
struct AbsorptionRegion {
    float divisor;  ///< d
    int family;     ///< g, row of absorptionFamily
};
inline constexpr std::array<AbsorptionRegion, 11> regionTable{{
    //                        d       g
    /* -                 */ {0,      0},
    /* 1 above K         */ {1,      1},
    /* 2 L1 ... K        */ {1,      2},
    /* 3 L2 ... L1       */ {1.17f,  2},
    /* 4 L3 ... L2       */ {1.63f,  2},
    /* 5 M1 ... L3       */ {1,      3},
    /* 6 M2 ... M1       */ {1.16f,  3},
    /* 7 M3 ... M2       */ {1.4f,   3},
    /* 8 M4 ... M3       */ {1.621f, 3},
    /* 9 M5 ... M4       */ {1.783f, 3},
    /* 10 below M5       */ {1,      4},
}};
static_assert(regionTable.size() == static_cast<std::size_t>(shellCount) + 2, "one region per shell, one below all");

/// Absorption family g: mu = (12.398 / E)^n_g exp(x p x + x q + s) / d; row = g, slot 0 unused.
/// The exponents n_g depend on Z and are formed by absorptionExponents.
struct AbsorptionFamily {
    float p, q, s;
};
inline constexpr std::array<AbsorptionFamily, 5> absorptionFamily{{
    //          p          q          s
    /* - */ {0,         0,         0},
    /* 1 */ {-.232229f, 4.07005f,  -6.22075f},
    /* 2 */ {-.254471f, 4.76925f,  -10.3788f},
    /* 3 */ {.256216f,  1.15119f,  -5.68485f},
    /* 4 */ {1.35917f,  -9.49212f, 18.6408f},
}};

/// Atomic weights (g/mol) indexed by Z, slot 0 unused; one row per ten atomic numbers.
inline constexpr std::array<float, 93> atomicWeightTable{
    0,      1.008f,  4.004f,  6.94f,    9.013f,   10.82f,  12.011f, 14.007f, 16,      19,
    20.18f, 22.99f,  24.31f,  26.98f,   28.09f,   30.97f,  32.06f,  35.45f,  39.95f,  39.1f,
    40.08f, 44.96f,  47.9f,   50.94f,   52,       54.94f,  55.85f,  58.93f,  58.71f,  63.54f,
    65.37f, 69.72f,  72.59f,  74.92f,   78.96f,   79.91f,  83.8f,   85.47f,  87.62f,  88.91f,
    91.22f, 92.91f,  95.94f,  99,       101.1f,   102.9f,  106.4f,  107.9f,  112.4f,  114.8f,
    118.7f, 121.8f,  127.6f,  126.9f,   131.3f,   132.9f,  137.3f,  138.9f,  140.1f,  140.9f,
    144.2f, 145,     150.4f,  152,      157.2f,   158.9f,  162.5f,  164.9f,  167.3f,  168.9f,
    173,    175,     178.5f,  180.95f,  183.85f,  186.2f,  190.2f,  192.2f,  195.1f,  196.97f,
    200.6f, 204.4f,  207.2f,  209,      210,      210,     222,     223,     226,     227,
    232,    231,     238,
};
inline constexpr int heaviestElement = static_cast<int>(atomicWeightTable.size()) - 1;
static_assert(heaviestElement == 92, "atomic weights for Z = 1 to 92");

/// Line energy (keV) of element Z's line of line code l (1 K, 2 L, 3 M).
float lineEnergyOf(float z, int lineCode);

/// Edge energy (keV) of element Z's shell k (1 K, 2-4 L1-L3, 5-9 M1-M5).
float edgeEnergyOf(float z, int shell);

/// Exponents n_1 to n_4 (slot 0 unused) of the absorption families for element Z.
std::array<float, 5> absorptionExponents(float z);

/// Absorption region (1 to 10) of element Z in which a photon of energy E (keV) lies: the first
/// shell, in row order, whose edge is at or below E; 10 if none is.
int absorptionRegionOf(float energy, float z);

/// Mass absorption coefficient (cm2/g) of element Z for photons of energy E (keV).
float massAbsorptionOf(float energy, float z);

/// Tabulated atomic weight (g/mol) of element Z, the index being Z rounded to the nearest integer.
float tabulatedAtomicWeight(float z);

}  // namespace xq::zaf
