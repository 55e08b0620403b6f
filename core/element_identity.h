// What identifies an analysed element and its line, without any screen or file: the symbol
// table, a program's line codes and the approximate atomic weight every program uses.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "core/records.h"

namespace xq {

/// The programs' identification of a symbol: its atomic number when it is the upper-case symbol
/// (trailing blanks ignored) of an element of their table (Z 6 to 83 without the noble gases 10,
/// 18, 36 and 54, and U 92), else 0. The table is a rule over the one element table, core/elements.h.
int lookUpSymbol(std::string_view symbol);

/// A program's codes for the line texts "K  ", "L  " and "M  "; every other text is 0.
struct LineCodes {
    float k;
    float l;
    float m;
};

float lineCodeOf(std::string_view lineText, const LineCodes& codes);

/// Approximate atomic weight (g/mol) of element Z, the cubic every program uses.
float atomicWeightOf(float atomicNumber);

/// How a program reads its element table.
struct ElementTableForm {
    LineCodes lineCodes;
    bool upperCase;  ///< symbols and line texts converted to upper case
};

/// An element line named as SYMBOL:LINE ("FE:K", "au:l"), as xquant's line lists and the Python
/// package name them; symbol and line letter upper-cased.
struct NamedLine {
    std::string symbol;  ///< one or two characters
    char line;           ///< the line letter: K, L, M, or another the method refuses
};

/// The item read as SYMBOL:LINE, or none when it is not of that form.
std::optional<NamedLine> namedLineOf(std::string_view item);

/// The element-table entry of a named line under a program's table form: its symbol, atomic
/// number (0 for an unknown symbol), line text and line code.
ElementEntry entryOf(const NamedLine& line, const ElementTableForm& form);

}  // namespace xq
