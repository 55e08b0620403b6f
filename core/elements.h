// The one table of the elements the suite names, and the X-ray line families it measures. Every
// reader, command and computation finds an element's symbol and atomic number here; the four
// programs' narrower symbol table is a rule over this table (core/element_identity.h).
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace xq {

/// The families of characteristic lines: lines that fill a vacancy in the K, L or M shell.
enum class LineFamily { K, L, M };

/// The family of a line letter ('K', 'L' or 'M', either case), or none for any other letter.
std::optional<LineFamily> lineFamilyNamed(char letter);

/// 'K', 'L' or 'M'.
char letterOf(LineFamily family);

/// The elements of the table: hydrogen (Z 1) to bohrium (Z 107).
inline constexpr int lastTabulatedElement = 107;

/// The chemical symbol of element Z as chemistry writes it ("Fe"); empty outside 1 to
/// `lastTabulatedElement`.
std::string_view chemicalSymbolOf(int atomicNumber);

/// The symbol in the suite's upper-case form ("FE"); empty outside the table.
std::string upperCaseSymbolOf(int atomicNumber);

/// The atomic number of an element symbol in any case ("FE", "fe", "Fe"), or 0 when the text
/// names no element of the table (trailing blanks are part of the text: "FE " names none).
int atomicNumberOfSymbol(std::string_view symbol);

}  // namespace xq
