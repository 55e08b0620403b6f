/*
 * Turns the text of option values into typed values, or throws a UsageError. decimalOption is the
 * base for decimal numbers: positiveOption, pairsOf and normaliseOption call it, catch its refusal
 * and throw one in their own words. ratioListOption and compositionOption share pairsOf and add
 * their own sign check.
 */
#include "cli/option_readers.h"

#include <charconv>
#include <cmath>

#include "cli/command_options.h"
#include "core/text.h"
#include "core/text_record.h"

namespace xq {

// The text must pass as decimal over its full length before from_chars sees it, since from_chars
// alone would read "inf" and "nan". Converting straight to Number rounds a float once, from the
// text, not a second time by way of double.
template <typename Number>
Number decimalOption(const std::string& option, const std::string& text) {
    const bool decimal = !text.empty() && decimalPrefixLength(text) == text.size();
    // from_chars does not accept a leading plus sign, so it is stepped over: "+130" is read from
    // the 1.
    const char* first = text.data() + (text.rfind('+', 0) == 0 ? 1 : 0);
    const char* last = text.data() + text.size();
    Number value = 0;
    const auto [end, error] =
        decimal ? std::from_chars(first, last, value) : std::from_chars_result{first, std::errc::invalid_argument};
    // Every quantity is kept as a float: a number beyond its range is none.
    if (error != std::errc() || end != last || !fitsStoredForm(double(value)))
        throw UsageError(option + " takes a number, not \"" + shownExcerpt(text) + "\"");
    return value;
}

// The template bodies are in this source file, so other sources can link only to the types
// instantiated here; a new type needs its own line.
template float decimalOption<float>(const std::string&, const std::string&);
template double decimalOption<double>(const std::string&, const std::string&);

double positiveOption(const std::string& option, const std::string& text) {
    double value = 0;
    try {
        value = decimalOption<double>(option, text);
    } catch (const UsageError&) {
        // Text that is no number becomes 0 and falls into the test below, so "abc", "0" and "-1"
        // all get the same message.
        value = 0;
    }
    if (!(value > 0)) throw UsageError(option + " takes a number above 0, not \"" + shownExcerpt(text) + "\"");
    return value;
}

namespace {

// SYMBOL=VALUE items separated by commas; an item of another form, or whose value is not a
// decimal number, is refused as "OPTION takes <form>, not "ITEM"".
template <typename Number>
std::vector<std::pair<std::string, Number>> pairsOf(const std::string& option, const std::string& text,
                                                    const std::string& form) {
    std::vector<std::pair<std::string, Number>> pairs;
    for (const std::string& item : splitAt(text, ',')) {
        // The first '=' divides the item, so "FE=1=2" leaves the value "1=2", which is no number.
        // "FE" without '=' and "=5" without a symbol are refused as well.
        const std::size_t equals = item.find('=');
        const auto refuse = [&] { return UsageError(option + " takes " + form + ", not \"" + shownExcerpt(item) + "\""); };
        if (equals == 0 || equals == std::string::npos) throw refuse();
        Number value = 0;
        try {
            value = decimalOption<Number>(option, item.substr(equals + 1));
        } catch (const UsageError&) {
            // Replaces decimalOption's error, which would show only the value, with one that shows
            // the whole item and the expected form.
            throw refuse();
        }
        pairs.emplace_back(item.substr(0, equals), value);
    }
    return pairs;
}

}  // namespace

template <typename Number>
std::vector<std::pair<std::string, Number>> ratioListOption(const std::string& option, const std::string& text) {
    std::vector<std::pair<std::string, Number>> ratios =
        pairsOf<Number>(option, text, "SYMBOL=RATIO pairs separated by commas (FE=1.5,TI=2)");
    for (const auto& [symbol, ratio] : ratios)
        if (ratio < 0) throw UsageError(option + ": the oxygen ratio of " + symbol + " is negative");
    return ratios;
}

template std::vector<std::pair<std::string, float>> ratioListOption<float>(const std::string&, const std::string&);
template std::vector<std::pair<std::string, double>> ratioListOption<double>(const std::string&, const std::string&);

template <typename Number>
std::vector<std::pair<std::string, Number>> compositionOption(const std::string& option, const std::string& text) {
    std::vector<std::pair<std::string, Number>> fractions =
        pairsOf<Number>(option, text, "SYMBOL=FRACTION pairs separated by commas (FE=0.6,NI=0.4)");
    // Taken by reference because the symbols are upper-cased in place. Repeated symbols are not
    // merged: "fe=0.3,FE=0.2" returns two FE pairs, in that order.
    for (auto& [symbol, fraction] : fractions) {
        symbol = upperCased(symbol);
        if (fraction < 0) throw UsageError(option + ": the mass fraction of " + symbol + " is negative");
    }
    return fractions;
}

template std::vector<std::pair<std::string, float>> compositionOption<float>(const std::string&, const std::string&);

template <typename Number>
std::optional<Number> normaliseOption(const std::string& text) {
    // An empty optional means no scaling. It is tested before the number is read, as "none" would
    // otherwise be refused as text that is no number.
    if (lowerCased(text) == "none") return std::nullopt;
    Number total = 0;
    try {
        total = decimalOption<Number>("--normalise", text);
    } catch (const UsageError&) {
        throw UsageError("--normalise (none, 100 or a total in per cent) takes a number, not \"" + shownExcerpt(text) + "\"");
    }
    if (!(total > 0)) throw UsageError("--normalise takes a positive total in per cent");
    return total;
}

template std::optional<float> normaliseOption<float>(const std::string&);
template std::optional<double> normaliseOption<double>(const std::string&);

xpp::MacTable macTableOption(const std::string& text) {
    const std::string name = lowerCased(text);
    if (name == "heinrich") return xpp::MacTable::heinrich;
    if (name == "xraylib") return xpp::MacTable::xraylib;
    throw UsageError("--mac is heinrich or xraylib, not \"" + shownExcerpt(text) + "\"");
}

// The match is exact in case, unlike that of --mac: "CSV" is refused.
OutputFormat outputFormatOption(const std::string& text) {
    if (text == "table") return OutputFormat::table;
    if (text == "csv") return OutputFormat::csv;
    if (text == "json") return OutputFormat::json;
    throw UsageError("--format is table, csv or json, not \"" + shownExcerpt(text) + "\"");
}

unsigned threadsOption(const std::string& text) {
    unsigned threads = 0;
    // Reading into an unsigned makes from_chars refuse "-1" and report a number too large for the
    // type instead of wrapping it. The end test refuses "4.5", where reading stops at the point.
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), threads);
    if (error != std::errc() || end != text.data() + text.size() || threads == 0 || threads > 1024)
        throw UsageError("--threads takes a whole number from 1 to 1024, not \"" + shownExcerpt(text) + "\"");
    return threads;
}

std::vector<NamedLine> lineListOption(const std::string& option, const std::string& text) {
    std::vector<NamedLine> lines;
    for (const std::string& item : splitAt(text, ',')) {
        // One item that names no line refuses the whole list, so a caller never gets a partial
        // one. Order and repeats are kept as given.
        const std::optional<NamedLine> named = namedLineOf(item);
        if (!named)
            throw UsageError(option + " takes SYMBOL:LINE items separated by commas (FE:K,AU:L), not \"" + shownExcerpt(item) +
                             "\"");
        lines.push_back(*named);
    }
    return lines;
}

}  // namespace xq
