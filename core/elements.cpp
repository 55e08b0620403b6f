/*
 * Translates between atomic numbers, chemical symbols and line letters. A fixed array indexed by Z
 * lies behind every symbol lookup, and the search by name compares upper-case forms built from
 * that same array, so both directions agree. A letter, number or symbol it does not know is
 * answered with an empty value or 0, not an exception.
 */
#include "core/elements.h"

#include <iterator>

#include "core/text.h"

namespace xq {

namespace {

// Chemical symbols by atomic number; slot 0 is unused so that a symbol sits at its Z.
constexpr std::string_view symbols[] = {
    "",                                                                                    //
    "H",  "He", "Li", "Be", "B",  "C",  "N",  "O",  "F",  "Ne",                            //   1 -  10
    "Na", "Mg", "Al", "Si", "P",  "S",  "Cl", "Ar", "K",  "Ca",                            //  11 -  20
    "Sc", "Ti", "V",  "Cr", "Mn", "Fe", "Co", "Ni", "Cu", "Zn",                            //  21 -  30
    "Ga", "Ge", "As", "Se", "Br", "Kr", "Rb", "Sr", "Y",  "Zr",                            //  31 -  40
    "Nb", "Mo", "Tc", "Ru", "Rh", "Pd", "Ag", "Cd", "In", "Sn",                            //  41 -  50
    "Sb", "Te", "I",  "Xe", "Cs", "Ba", "La", "Ce", "Pr", "Nd",                            //  51 -  60
    "Pm", "Sm", "Eu", "Gd", "Tb", "Dy", "Ho", "Er", "Tm", "Yb",                            //  61 -  70
    "Lu", "Hf", "Ta", "W",  "Re", "Os", "Ir", "Pt", "Au", "Hg",                            //  71 -  80
    "Tl", "Pb", "Bi", "Po", "At", "Rn", "Fr", "Ra", "Ac", "Th",                            //  81 -  90
    "Pa", "U",  "Np", "Pu", "Am", "Cm", "Bk", "Cf", "Es", "Fm",                            //  91 - 100
    "Md", "No", "Lr", "Rf", "Db", "Sg", "Bh",                                              // 101 - 107
};
// Ties the array to the bound used for its index: 107 symbols and the empty slot 0 make 108
// entries. A symbol added or dropped without changing the constant stops the build.
static_assert(std::size(symbols) == lastTabulatedElement + 1);

}  // namespace

std::optional<LineFamily> lineFamilyNamed(char letter) {
    switch (letter) {
        case 'K': case 'k': return LineFamily::K;
        case 'L': case 'l': return LineFamily::L;
        case 'M': case 'm': return LineFamily::M;
        default: return std::nullopt;
    }
}

char letterOf(LineFamily family) {
    switch (family) {
        case LineFamily::K: return 'K';
        case LineFamily::L: return 'L';
        case LineFamily::M: return 'M';
    }
    // Reached only by a value that is none of the three enumerators, which a cast could make.
    return 'K';
}

std::string_view chemicalSymbolOf(int atomicNumber) {
    return atomicNumber >= 1 && atomicNumber <= lastTabulatedElement ? symbols[atomicNumber] : std::string_view();
}

std::string upperCaseSymbolOf(int atomicNumber) { return upperCased(std::string(chemicalSymbolOf(atomicNumber))); }

int atomicNumberOfSymbol(std::string_view symbol) {
    if (symbol.empty() || symbol.size() > 2) return 0;
    const std::string key = upperCased(std::string(symbol));
    // Starts at 1, so the empty slot 0 takes no part. "fe" becomes "FE" and matches at 26, after a
    // fresh upper-case copy of each symbol up to there.
    for (int z = 1; z <= lastTabulatedElement; ++z)
        if (upperCaseSymbolOf(z) == key) return z;
    return 0;
}

}  // namespace xq
