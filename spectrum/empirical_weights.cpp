// Measured L and M family lines of the elements for which xraylib's weights are poor: the L
// families of Sc to Zn (its Lb1/La of Cu is about 0.26, measured about 0.03: the 3d shell and the
// Coster-Kronig transfer L2 -> L3 are not described well) and the M families of La to Eu (xraylib
// lists no M5 lines for them). For these the whole family, energies and weights, is this table's.
//
// Source: the approximate line weights of the K, L and M families published by the US National
// Institute of Standards and Technology (public domain), as tabulated in the element database of
// HyperSpy 1.7.3 (hyperspy/misc/elements.py); energies from Chantler et al. 2005, NIST X-ray
// transition energies database. Weights are relative to the family's strongest line as published;
// "La" and "Ma" stand for the alpha group (La1+La2, Ma1+Ma2).
#include "spectrum/empirical_weights.h"

#include <algorithm>

namespace xq::spectrum {

namespace {

struct MeasuredLine {
    int atomicNumber;
    char family;
    const char* name;
    double energyKev;  ///< line energy (keV)
    double weight;     ///< relative weight, as published
};

// Z, family, line, energy (keV), weight.
constexpr MeasuredLine measuredLines[] = {
    {21, 'L', "La",    0.4022,   0.308},  // Sc
    {21, 'L', "Lb3",   0.4681,   0.037},  // Sc
    {21, 'L', "Ln",    0.3529,   0.488},  // Sc
    {21, 'L', "Ll",    0.3484,     1.0},  // Sc
    {22, 'L', "La",    0.4555,   0.694},  // Ti
    {22, 'L', "Lb3",   0.5291,   0.166},  // Ti
    {22, 'L', "Ln",    0.4012,   0.491},  // Ti
    {22, 'L', "Ll",    0.3952,     1.0},  // Ti
    {23, 'L', "La",    0.5129,     1.0},  // V
    {23, 'L', "Lb3",   0.5904,  0.0154},  // V
    {23, 'L', "Ln",     0.454,  0.2805},  // V
    {23, 'L', "Ll",    0.4464,  0.5745},  // V
    {24, 'L', "La",    0.5722,     1.0},  // Cr
    {24, 'L', "Lb3",   0.6521,  0.0309},  // Cr
    {24, 'L', "Ln",    0.5096,  0.2353},  // Cr
    {24, 'L', "Ll",    0.5004,  0.6903},  // Cr
    {25, 'L', "La",   0.63316,     1.0},  // Mn
    {25, 'L', "Lb3",   0.7204,  0.0263},  // Mn
    {25, 'L', "Ln",    0.5675,  0.1898},  // Mn
    {25, 'L', "Ll",    0.5564,  0.3898},  // Mn
    {26, 'L', "La",    0.7045,     1.0},  // Fe
    {26, 'L', "Lb3",   0.7921, 0.02448},  // Fe
    {26, 'L', "Ln",    0.6282, 0.12525},  // Fe
    {26, 'L', "Ll",    0.6152,  0.3086},  // Fe
    {27, 'L', "La",    0.7757,     1.0},  // Co
    {27, 'L', "Lb3",   0.8661,  0.0238},  // Co
    {27, 'L', "Ln",    0.6929,  0.0833},  // Co
    {27, 'L', "Ll",    0.6779,  0.2157},  // Co
    {28, 'L', "La",    0.8511,     1.0},  // Ni
    {28, 'L', "Lb3",     0.94, 0.00199},  // Ni
    {28, 'L', "Lb1",   0.8683,  0.1677},  // Ni
    {28, 'L', "Ln",    0.7601, 0.09693},  // Ni
    {28, 'L', "Ll",    0.7429, 0.14133},  // Ni
    {29, 'L', "La",    0.9295,     1.0},  // Cu
    {29, 'L', "Lb3",   1.0225, 0.00114},  // Cu
    {29, 'L', "Lb1",   0.9494, 0.03197},  // Cu
    {29, 'L', "Ln",    0.8312, 0.01984},  // Cu
    {29, 'L', "Ll",    0.8113, 0.08401},  // Cu
    {30, 'L', "La",    1.0116,     1.0},  // Zn
    {30, 'L', "Lb3",    1.107,   0.002},  // Zn
    {30, 'L', "Lb1",   1.0347,  0.1679},  // Zn
    {30, 'L', "Ln",    0.9069,  0.0368},  // Zn
    {30, 'L', "Ll",    0.8838,  0.0603},  // Zn
    {57, 'M', "Ma",    0.8173,     1.0},  // La
    {57, 'M', "M2N4",  1.1055,   0.022},  // La
    {57, 'M', "Mg",    1.0245,     0.4},  // La
    {57, 'M', "Mb",    0.8162,     0.9},  // La
    {57, 'M', "Mz",    0.6403,    0.06},  // La
    {58, 'M', "Ma",    0.8455,     1.0},  // Ce
    {58, 'M', "M2N4",  1.1628,    0.08},  // Ce
    {58, 'M', "Mg",    1.0754,     0.5},  // Ce
    {58, 'M', "Mb",    0.8154,    0.91},  // Ce
    {58, 'M', "Mz",    0.6761,    0.07},  // Ce
    {59, 'M', "Ma",    0.8936,     1.0},  // Pr
    {59, 'M', "M2N4",  1.2242,   0.055},  // Pr
    {59, 'M', "Mg",     1.129,     0.6},  // Pr
    {59, 'M', "Mb",    0.9476,    0.85},  // Pr
    {59, 'M', "Mz",    0.7134,   0.068},  // Pr
    {60, 'M', "Ma",    0.9402,     1.0},  // Nd
    {60, 'M', "M2N4",  1.2853,   0.052},  // Nd
    {60, 'M', "Mg",    1.1799,   0.625},  // Nd
    {60, 'M', "Mb",    0.9965,    0.99},  // Nd
    {60, 'M', "Mz",    0.7531,   0.069},  // Nd
    {61, 'M', "Ma",    0.9894,     1.0},  // Pm
    {61, 'M', "M2N4",   1.351,   0.028},  // Pm
    {61, 'M', "Mg",    1.2365,     0.4},  // Pm
    {61, 'M', "Mb",    1.0475,    0.89},  // Pm
    {61, 'M', "Mz",    0.7909,   0.068},  // Pm
    {62, 'M', "Ma",    1.0428,     1.0},  // Sm
    {62, 'M', "M2N4",  1.4117,   0.012},  // Sm
    {62, 'M', "Mg",    1.2908,    0.26},  // Sm
    {62, 'M', "Mb",    1.1005,    0.88},  // Sm
    {62, 'M', "Mz",    0.8328,    0.06},  // Sm
    {63, 'M', "Ma",    1.0991,     1.0},  // Eu
    {63, 'M', "M2N4",  1.4807,   0.013},  // Eu
    {63, 'M', "Mg",    1.3474,    0.26},  // Eu
    {63, 'M', "Mb",   1.15769,    0.87},  // Eu
    {63, 'M', "Mz",    0.8743,    0.06},  // Eu
};

}  // namespace

void applyEmpiricalWeights(FamilyLines& family) {
    const char letter = letterOf(family.family);
    std::vector<XrayLine> lines;
    double alphaWeight = 0;
    for (const MeasuredLine& measured : measuredLines) {
        if (measured.atomicNumber != family.atomicNumber || measured.family != letter) continue;
        const bool alpha = measured.name[1] == 'a';
        if (alpha) alphaWeight += measured.weight;
        lines.push_back({measured.name, 1000 * measured.energyKev, measured.weight, alpha});
    }
    if (lines.empty() || !(alphaWeight > 0)) return;
    for (XrayLine& line : lines) line.weight /= alphaWeight;
    family.lines = std::move(lines);
}

}  // namespace xq::spectrum
