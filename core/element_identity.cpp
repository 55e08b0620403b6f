/*
 * Turns element symbols and line texts into the numbers used in the calculations. An unknown
 * symbol or line yields 0 rather than an error, so refusing it is left to the caller. A named line
 * is first split by namedLineOf, and entryOf then runs its parts through the same lookups that
 * serve table records.
 */
#include "core/element_identity.h"

#include <string>

#include "core/checked_math.h"
#include "core/elements.h"
#include "core/text.h"

namespace xq {

namespace {

// The programs' symbol table: Z 6 to 83 without the noble gases 10, 18, 36, 54, and U.
bool isProgramElement(int z) {
    const bool nobleGas = z == 10 || z == 18 || z == 36 || z == 54;
    return (z >= 6 && z <= 83 && !nobleGas) || z == 92;
}

}  // namespace

int lookUpSymbol(std::string_view symbol) {
    // Upper case only: "Fe" is not among the programs' symbols.
    const std::string key = trimmedRight(symbol);
    const int z = atomicNumberOfSymbol(key);
    // Comparing back with the upper-case spelling enforces the case, whatever atomicNumberOfSymbol
    // accepts.
    return isProgramElement(z) && upperCaseSymbolOf(z) == key ? z : 0;
}

float lineCodeOf(std::string_view lineText, const LineCodes& codes) {
    if (lineText == "K  ") return codes.k;
    if (lineText == "L  ") return codes.l;
    if (lineText == "M  ") return codes.m;
    return 0;
}

float atomicWeightOf(float atomicNumber) {
    const double z = atomicNumber;
    // For Z = 26: -1.42 + 51.22 + 6.96 - 0.75, about 56.01.
    return storeFloat(-1.42 + 1.97 * z + 0.0103 * (z * z) - 4.29e-05 * (z * z * z), "the atomic weight");
}

std::optional<NamedLine> namedLineOf(std::string_view item) {
    const std::size_t colon = item.find(':');
    // "FE:K" has its colon at 2 and size 4, so it passes; "FE:KA" is one character too long.
    if (colon == std::string_view::npos || colon == 0 || colon > 2 || item.size() != colon + 2) return std::nullopt;
    return NamedLine{upperCased(std::string(item.substr(0, colon))), upperCased(std::string(1, item[colon + 1]))[0]};
}

ElementEntry entryOf(const NamedLine& line, const ElementTableForm& form) {
    ElementEntry entry;
    entry.symbol = line.symbol;
    entry.atomicNumber = static_cast<float>(lookUpSymbol(line.symbol));
    // The two blanks are required: lineCodeOf gives 0 for a bare "K".
    entry.lineName = std::string(1, line.line) + "  ";
    entry.lineCode = lineCodeOf(entry.lineName, form.lineCodes);
    return entry;
}

}  // namespace xq
