// What identifies an analysed element and its line, without any screen or file: the symbol
// table, a program's line codes and the approximate atomic weight every program uses.
#pragma once

#include <string_view>

namespace xq {

/// Atomic number of an upper-case chemical symbol (trailing blanks ignored), or 0.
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

}  // namespace xq
