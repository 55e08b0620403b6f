#include "core/element_identity.h"

#include <iterator>
#include <string>

#include "core/checked_math.h"
#include "core/text.h"

namespace xq {

namespace {

// Symbols known to every program: Z 6 to 83 without the noble gases 10, 18, 36, 54, and U.
struct SymbolRow {
    const char* symbol;
    int atomicNumber;
};
constexpr SymbolRow symbolTable[] = {
    {"C", 6},   {"N", 7},   {"O", 8},   {"F", 9},   {"NA", 11}, {"MG", 12}, {"AL", 13}, {"SI", 14},
    {"P", 15},  {"S", 16},  {"CL", 17}, {"K", 19},  {"CA", 20}, {"SC", 21}, {"TI", 22}, {"V", 23},
    {"CR", 24}, {"MN", 25}, {"FE", 26}, {"CO", 27}, {"NI", 28}, {"CU", 29}, {"ZN", 30}, {"GA", 31},
    {"GE", 32}, {"AS", 33}, {"SE", 34}, {"BR", 35}, {"RB", 37}, {"SR", 38}, {"Y", 39},  {"ZR", 40},
    {"NB", 41}, {"MO", 42}, {"TC", 43}, {"RU", 44}, {"RH", 45}, {"PD", 46}, {"AG", 47}, {"CD", 48},
    {"IN", 49}, {"SN", 50}, {"SB", 51}, {"TE", 52}, {"I", 53},  {"CS", 55}, {"BA", 56}, {"LA", 57},
    {"CE", 58}, {"PR", 59}, {"ND", 60}, {"PM", 61}, {"SM", 62}, {"EU", 63}, {"GD", 64}, {"TB", 65},
    {"DY", 66}, {"HO", 67}, {"ER", 68}, {"TM", 69}, {"YB", 70}, {"LU", 71}, {"HF", 72}, {"TA", 73},
    {"W", 74},  {"RE", 75}, {"OS", 76}, {"IR", 77}, {"PT", 78}, {"AU", 79}, {"HG", 80}, {"TL", 81},
    {"PB", 82}, {"BI", 83}, {"U", 92},
};
static_assert(std::size(symbolTable) == 75);

}  // namespace

int lookUpSymbol(std::string_view symbol) {
    const std::string key = trimmedRight(symbol);
    for (const SymbolRow& row : symbolTable)
        if (key == row.symbol) return row.atomicNumber;
    return 0;
}

float lineCodeOf(std::string_view lineText, const LineCodes& codes) {
    if (lineText == "K  ") return codes.k;
    if (lineText == "L  ") return codes.l;
    if (lineText == "M  ") return codes.m;
    return 0;
}

float atomicWeightOf(float atomicNumber) {
    const double z = atomicNumber;
    return storeFloat(-1.42 + 1.97 * z + 0.0103 * (z * z) - 4.29e-05 * (z * z * z), "the atomic weight");
}

std::optional<NamedLine> namedLineOf(std::string_view item) {
    const std::size_t colon = item.find(':');
    if (colon == std::string_view::npos || colon == 0 || colon > 2 || item.size() != colon + 2) return std::nullopt;
    return NamedLine{upperCased(std::string(item.substr(0, colon))), upperCased(std::string(1, item[colon + 1]))[0]};
}

ElementEntry entryOf(const NamedLine& line, const ElementTableForm& form) {
    ElementEntry entry;
    entry.symbol = line.symbol;
    entry.atomicNumber = static_cast<float>(lookUpSymbol(line.symbol));
    entry.lineName = std::string(1, line.line) + "  ";
    entry.lineCode = lineCodeOf(entry.lineName, form.lineCodes);
    return entry;
}

}  // namespace xq
