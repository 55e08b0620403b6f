/*
 * Holds a constant table of oxides and answers two kinds of question from it. Callers either walk
 * all the rows through oxides() or ask usualOxygenRatio() for a single number by atomic number.
 * The usual flag links the two: the walk shows each row whatever its flag, while the lookup sees
 * only flagged rows. Nothing is changed after compilation, so calls may come in any order and from
 * several threads. A static_assert fixes the row count, so adding or removing a row means changing
 * that number too.
 */
#include "core/oxides.h"

#include <iterator>

namespace xq {

namespace {

// The elements with no usual oxide (N, O, F, CL, BR, TC, RU, RH, I, RE, OS, IR, PT, AU and those
// not listed) are reported as themselves: ratio 0. Densities: CRC Handbook of Chemistry and
// Physics, physical constants of inorganic compounds.
// clang-format off
//                             Z   oxide     O/atom usual   g/cm3
constexpr Oxide oxideTable[] = {
    {3,  "Li2O",   0.5f, false, 2.013},
    {4,  "BeO",    1,    false, 3.01},
    {5,  "B2O3",   1.5f, false, 2.46},
    {6,  "CO2",    2,    true,  0},
    {11, "Na2O",   0.5f, true,  2.27},
    {12, "MgO",    1,    true,  3.58},
    {13, "Al2O3",  1.5f, true,  3.99},
    {14, "SiO2",   2,    true,  2.65},
    {15, "P2O5",   2.5f, true,  2.39},
    {16, "SO3",    3,    true,  0},
    {19, "K2O",    0.5f, true,  2.35},
    {20, "CaO",    1,    true,  3.34},
    {21, "Sc2O3",  1.5f, true,  3.86},
    {22, "TiO2",   2,    true,  4.23},
    {23, "V2O3",   1.5f, true,  4.87},
    {24, "Cr2O3",  1.5f, true,  5.22},
    {25, "MnO",    1,    true,  5.37},
    {26, "FeO",    1,    true,  5.74},
    {26, "Fe2O3",  1.5f, false, 5.25},
    {27, "CoO",    1,    true,  6.44},
    {28, "NiO",    1,    true,  6.67},
    {29, "CuO",    1,    true,  6.31},
    {30, "ZnO",    1,    true,  5.61},
    {31, "Ga2O3",  1.5f, true,  0},
    {32, "GeO2",   2,    true,  4.25},
    {33, "As2O3",  1.5f, true,  0},
    {34, "SeO2",   2,    true,  0},
    {37, "Rb2O",   0.5f, true,  0},
    {38, "SrO",    1,    true,  5.1},
    {39, "Y2O3",   1.5f, true,  5.01},
    {40, "ZrO2",   2,    true,  5.68},
    {41, "Nb2O5",  2.5f, true,  4.6},
    {42, "MoO3",   3,    true,  4.69},
    {46, "PdO",    1,    true,  0},
    {47, "Ag2O",   0.5f, true,  0},
    {48, "CdO",    1,    true,  0},
    {49, "In2O3",  1.5f, true,  0},
    {50, "SnO2",   2,    true,  6.95},
    {51, "Sb2O3",  1.5f, true,  0},
    {52, "TeO2",   2,    true,  0},
    {55, "Cs2O",   0.5f, true,  0},
    {56, "BaO",    1,    true,  5.72},
    {57, "La2O3",  1.5f, true,  6.51},
    {58, "Ce2O3",  1.5f, true,  0},
    {59, "Pr2O3",  1.5f, true,  0},
    {60, "Nd2O3",  1.5f, true,  0},
    {61, "Pm2O3",  1.5f, true,  0},
    {62, "Sm2O3",  1.5f, true,  0},
    {63, "Eu2O3",  1.5f, true,  0},
    {64, "Gd2O3",  1.5f, true,  0},
    {65, "Tb2O3",  1.5f, true,  0},
    {66, "Dy2O3",  1.5f, true,  0},
    {67, "Ho2O3",  1.5f, true,  0},
    {68, "Er2O3",  1.5f, true,  0},
    {69, "Tm2O3",  1.5f, true,  0},
    {70, "Yb2O3",  1.5f, true,  0},
    {71, "Lu2O3",  1.5f, true,  0},
    {72, "HfO2",   2,    true,  9.68},
    {73, "Ta2O5",  2.5f, true,  8.2},
    {74, "WO3",    3,    true,  7.16},
    {80, "HgO",    1,    true,  0},
    {81, "Tl2O",   0.5f, true,  0},
    {82, "PbO",    1,    true,  9.53},
    {83, "Bi2O3",  1.5f, true,  0},
    {92, "UO2",    2,    true,  10.97},
};
// clang-format on
static_assert(std::size(oxideTable) == 65);

}  // namespace

// The span views the table itself, which lives as long as the program, so callers may keep it and
// need not copy rows.
std::span<const Oxide> oxides() { return oxideTable; }

// An element may have several rows but should have at most one marked usual, because the first
// such row in table order wins. Iron has two, and 26 gives 1 from FeO, since Fe2O3 is not marked.
float usualOxygenRatio(int atomicNumber) {
    for (const Oxide& row : oxideTable)
        if (row.usual && row.atomicNumber == atomicNumber) return row.oxygenPerAtom;
    // Reached both by elements without a row, such as 7, and by those whose only row is not marked
    // usual, such as 3 (Li2O). A caller that needs the ratio of such an oxide has to read it from
    // oxides().
    return 0;
}

}  // namespace xq
