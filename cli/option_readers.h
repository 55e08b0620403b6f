// The typed readers of xquant's option values, one rule each for every subcommand: a decimal
// number, a list of SYMBOL=RATIO pairs, the table of mass absorption coefficients, the output
// form, the thread count, element symbols and SYMBOL:LINE lists. A value a reader refuses is a
// UsageError whose message names the option and the text as given.
#pragma once

#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "core/element_identity.h"
#include "xpp/mass_absorption.h"

namespace xq {

/// A decimal number as the files hold them: an optional sign, digits with at most one decimal
/// point, an optional exponent (20, +130, 0.02, 1.5E3); hexadecimal, inf, nan, blanks and an
/// empty text are refused: "OPTION takes a number, not "TEXT"". The value is the text correctly
/// rounded to the type of the quantity it sets: `float` where the computation keeps a float,
/// `double` where it keeps a double.
template <typename Number>
Number decimalOption(const std::string& option, const std::string& text);

/// decimalOption, above 0: "OPTION takes a number above 0, not "TEXT"".
double positiveOption(const std::string& option, const std::string& text);

/// SYMBOL=RATIO pairs separated by commas (FE=1.5,TI=2), each ratio a decimal number of 0 or
/// more; the symbols as given, in the order given. `option` names the list in messages.
template <typename Number>
std::vector<std::pair<std::string, Number>> ratioListOption(const std::string& option, const std::string& text);

/// SYMBOL=FRACTION pairs (FE=0.6,NI=0.4), each a mass fraction of 0 or more; symbols upper-cased.
template <typename Number>
std::vector<std::pair<std::string, Number>> compositionOption(const std::string& option, const std::string& text);

/// --normalise: none (any case) for no scaling, else the total in per cent, above 0.
template <typename Number>
std::optional<Number> normaliseOption(const std::string& text);

/// The table of mass absorption coefficients, named in any case: heinrich or xraylib.
xpp::MacTable macTableOption(const std::string& text);

/// The output form: table, csv or json.
enum class OutputFormat { table, csv, json };
OutputFormat outputFormatOption(const std::string& text);

/// Threads to use: a whole number from 1 to 1024.
unsigned threadsOption(const std::string& text);

/// SYMBOL:LINE items separated by commas (FE:K,AU:L), symbols and line letters upper-cased.
std::vector<NamedLine> lineListOption(const std::string& option, const std::string& text);

}  // namespace xq
