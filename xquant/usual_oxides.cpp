#include <iterator>

#include "xquant/xquant.h"

namespace xq {

namespace {

// The oxide in which each element is usually reported, and its oxygen atoms per atom of the
// element. The elements not listed (N, O, F, CL, BR, TC, RU, RH, I, RE, OS, IR, PT, AU) are
// reported as themselves: ratio 0.
struct UsualOxide {
    int atomicNumber;
    const char* oxide;
    float oxygenRatio;
};
// clang-format off
//                           Z   oxide     O per atom
constexpr UsualOxide usualOxides[] = {
    {6,  "CO2",   2},
    {11, "Na2O",  0.5f},
    {12, "MgO",   1},
    {13, "Al2O3", 1.5f},
    {14, "SiO2",  2},
    {15, "P2O5",  2.5f},
    {16, "SO3",   3},
    {19, "K2O",   0.5f},
    {20, "CaO",   1},
    {21, "Sc2O3", 1.5f},
    {22, "TiO2",  2},
    {23, "V2O3",  1.5f},
    {24, "Cr2O3", 1.5f},
    {25, "MnO",   1},
    {26, "FeO",   1},
    {27, "CoO",   1},
    {28, "NiO",   1},
    {29, "CuO",   1},
    {30, "ZnO",   1},
    {31, "Ga2O3", 1.5f},
    {32, "GeO2",  2},
    {33, "As2O3", 1.5f},
    {34, "SeO2",  2},
    {37, "Rb2O",  0.5f},
    {38, "SrO",   1},
    {39, "Y2O3",  1.5f},
    {40, "ZrO2",  2},
    {41, "Nb2O5", 2.5f},
    {42, "MoO3",  3},
    {46, "PdO",   1},
    {47, "Ag2O",  0.5f},
    {48, "CdO",   1},
    {49, "In2O3", 1.5f},
    {50, "SnO2",  2},
    {51, "Sb2O3", 1.5f},
    {52, "TeO2",  2},
    {55, "Cs2O",  0.5f},
    {56, "BaO",   1},
    {57, "La2O3", 1.5f},
    {58, "Ce2O3", 1.5f},
    {59, "Pr2O3", 1.5f},
    {60, "Nd2O3", 1.5f},
    {61, "Pm2O3", 1.5f},
    {62, "Sm2O3", 1.5f},
    {63, "Eu2O3", 1.5f},
    {64, "Gd2O3", 1.5f},
    {65, "Tb2O3", 1.5f},
    {66, "Dy2O3", 1.5f},
    {67, "Ho2O3", 1.5f},
    {68, "Er2O3", 1.5f},
    {69, "Tm2O3", 1.5f},
    {70, "Yb2O3", 1.5f},
    {71, "Lu2O3", 1.5f},
    {72, "HfO2",  2},
    {73, "Ta2O5", 2.5f},
    {74, "WO3",   3},
    {80, "HgO",   1},
    {81, "Tl2O",  0.5f},
    {82, "PbO",   1},
    {83, "Bi2O3", 1.5f},
    {92, "UO2",   2},
};
// clang-format on
static_assert(std::size(usualOxides) == 61);

}  // namespace

float usualOxygenRatio(int atomicNumber) {
    for (const UsualOxide& row : usualOxides)
        if (row.atomicNumber == atomicNumber) return row.oxygenRatio;
    return 0;
}

}  // namespace xq
