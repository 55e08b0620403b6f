/*
 * Reads a material from text by one of two routes, chosen by whether it holds a colon: a list of
 * fractions kept as given, or a formula read by recursive descent into atom counts and then
 * weighed into mass fractions. The formula functions share one position in the text, which each
 * moves past what it has read, so a group's closing bracket is where a nested call hands control
 * back. Bad input ends in an AnalysisError that quotes the text, so no partly read material is
 * returned.
 */
#include "standards/material_text.h"

#include <cctype>
#include <cmath>
#include <cstdio>
#include <map>
#include <optional>
#include <vector>

#include "core/checked_math.h"
#include "core/text.h"
#include "core/text_record.h"
#include "xpp/atomic_data.h"

namespace xq::standards {

namespace {

// The cast matters: a char from accented text can be negative, and passing that to the cctype
// functions is undefined.
bool isDigit(char c) { return std::isdigit(static_cast<unsigned char>(c)) != 0; }
bool isUpper(char c) { return std::isupper(static_cast<unsigned char>(c)) != 0; }
bool isLower(char c) { return std::islower(static_cast<unsigned char>(c)) != 0; }

// Brackets within brackets deeper than any mineral's formula are refused before the reading
// recurses into them.
constexpr int deepestBrackets = 16;

// The material's text as messages show it: cut when it is long.
std::string shown(const std::string& text) { return "\"" + shownExcerpt(text) + "\""; }

// A plain decimal number at `at` (digits with at most one point); nothing when there is none.
bool readCount(const std::string& text, std::size_t& at, double& count) {
    // In "Mg1.8Fe" a call at position 2 reads 1.8 and leaves the position at the F. A second point
    // ends the number, so in "O1.2.3" the remaining ".3" is then refused by the formula reader.
    const std::size_t start = at;
    bool point = false;
    while (at < text.size() && (isDigit(text[at]) || (text[at] == '.' && !point))) {
        point = point || text[at] == '.';
        ++at;
    }
    // Position and count stay untouched here, so the caller's default of 1 holds for a symbol
    // without a number.
    if (at == start) return false;
    const std::string digits = text.substr(start, at - start);
    const std::optional<double> value = decimalValue(digits);
    if (!value) throw AnalysisError("The material " + shown(text) + " has a count that is only a point");
    if (!fitsStoredForm(*value))
        throw AnalysisError("The formula " + shown(text) + " has a count too large to hold (" + shownExcerpt(digits) +
                            ")");
    count = *value;
    return true;
}

// Atoms per formula unit, by atomic number, of the formula from `at` up to its end or to the
// closing bracket of the group being read.
std::map<int, double> formulaAtoms(const std::string& text, std::size_t& at, int depth) {
    // Ca5(PO4)3F gives Ca 5, then the group P 1, O 4 times 3, then F 1: in all Ca 5, P 3, O 12, F
    // 1.
    std::map<int, double> atoms;
    while (at < text.size()) {
        const char c = text[at];
        if (c == ')') {
            if (depth == 0) throw AnalysisError("The formula " + shown(text) + " closes a bracket it never opened");
            // The bracket is left unread for the caller, which checks for it and steps over it;
            // consuming it here would make a closed group look unclosed.
            return atoms;
        }
        std::map<int, double> part;
        if (c == '(') {
            // Each open bracket costs one level of recursion, so the limit also bounds the stack
            // that a long run of "(" could use.
            if (depth == deepestBrackets)
                throw AnalysisError("The formula " + shown(text) + " has brackets within brackets more than " +
                                    std::to_string(deepestBrackets) + " deep");
            ++at;
            part = formulaAtoms(text, at, depth + 1);
            if (at >= text.size() || text[at] != ')')
                throw AnalysisError("The formula " + shown(text) + " opens a bracket it never closes");
            ++at;
            if (part.empty()) throw AnalysisError("The formula " + shown(text) + " has an empty bracket");
        } else if (isUpper(c)) {
            std::string symbol(1, c);
            ++at;
            // A lower-case letter belongs to the symbol before it, so "Co" is cobalt while "CO" is
            // carbon and oxygen.
            if (at < text.size() && isLower(text[at])) symbol += text[at++];
            int z = 0;
            // The error is caught and thrown again so that the message shows the whole formula and
            // not just the symbol.
            try {
                z = xpp::atomicNumberOf(symbol);
            } catch (const AnalysisError&) {
                throw AnalysisError("The formula " + shown(text) + " names \"" + symbol +
                                    "\", which is no element from B to U");
            }
            part[z] = 1;
        } else {
            throw AnalysisError("The formula " + shown(text) + " cannot be read at \"" + shownExcerpt(text.substr(at)) +
                                "\" (write SiO2, CaF2, Ca5(PO4)3F, or mass fractions O:0.4276,MG:0.1166)");
        }
        // Applies to a single symbol and to a bracketed group alike. A written 0 is refused, so an
        // element in the result has a count above 0.
        double count = 1;
        if (readCount(text, at, count) && !(count > 0))
            throw AnalysisError("The formula " + shown(text) + " has a count of 0");
        for (const auto& [z, n] : part) {
            // Adds to what is there, so an element may appear more than once: FeOFe2O3 gives Fe 3
            // and O 4.
            atoms[z] += n * count;
            // Counts multiplied through brackets must still be held.
            if (!fitsStoredForm(atoms[z]))
                throw AnalysisError("The formula " + shown(text) + " has too many atoms of " + xpp::symbolOf(z) +
                                    " to hold");
        }
    }
    if (depth > 0) throw AnalysisError("The formula " + shown(text) + " opens a bracket it never closes");
    return atoms;
}

// Weighs the atoms: SiO2 is 28.086 + 2 x 15.999 = 60.084, so Si is 0.4674 and O 0.5326. The map
// makes the constituents come out by rising atomic number, not in the order written.
xpp::Material formulaMaterial(const std::string& text) {
    std::size_t at = 0;
    // At depth 0 the reader returns only at the end of the text or throws, so there is no unread
    // rest to check for.
    const std::map<int, double> atoms = formulaAtoms(text, at, 0);
    if (atoms.empty()) throw AnalysisError("The material " + shown(text) + " names no element");
    double mass = 0;
    for (const auto& [z, n] : atoms) mass += n * xpp::atomicWeight(z);
    xpp::Material material;
    for (const auto& [z, n] : atoms)
        material.push_back({z, checkedDivide(n * xpp::atomicWeight(z), mass, "the mass fractions of " + shownExcerpt(text))});
    return material;
}

xpp::Material fractionsMaterial(const std::string& text) {
    xpp::Material material;
    std::size_t start = 0;
    // The <= lets a trailing comma produce one last, empty item: in "O:0.4," the second item
    // starts at the text's length and is refused for having no symbol.
    while (start <= text.size()) {
        std::size_t comma = text.find(',', start);
        if (comma == std::string::npos) comma = text.size();
        const std::string item = text.substr(start, comma - start);
        start = comma + 1;
        const std::size_t colon = item.find(':');
        const std::string symbol = colon == std::string::npos ? item : item.substr(0, colon);
        const std::string value = colon == std::string::npos ? "" : item.substr(colon + 1);
        const std::optional<double> fraction = decimalValue(value);
        if (symbol.empty() || !fraction)
            throw AnalysisError("The material " + shown(text) + ": \"" + shownExcerpt(item) +
                                "\" is not SYMBOL:FRACTION (O:0.4276,MG:0.1166)");
        int z = 0;
        try {
            z = xpp::atomicNumberOf(symbol);
        } catch (const AnalysisError&) {
            throw AnalysisError("The material " + shown(text) + " names \"" + shownExcerpt(symbol) +
                                "\", which is no element from B to U");
        }
        // Both tests are negated so that a NaN fails them. Most lists written in per cent stop
        // here, at the first value above 1.
        if (!(*fraction > 0) || !(*fraction <= 1))
            throw AnalysisError("The material " + shown(text) + ": the mass fraction of " + xpp::symbolOf(z) +
                                " must lie above 0 and at most 1");
        // massFractionIn returns the first match, so a second entry for the same element would be
        // lost there.
        for (const xpp::Constituent& c : material)
            if (c.atomicNumber == z)
                throw AnalysisError("The material " + shown(text) + " names " + xpp::symbolOf(z) + " twice");
        material.push_back({z, *fraction});
        if (comma == text.size()) break;
    }
    double total = 0;
    for (const xpp::Constituent& c : material) total += c.massFraction;
    // Catches per cents that are each at most 1, such as 0.9 and 0.8. There is no lower bound: O
    // 0.4276, Mg 0.1166 and Si 0.2524 add up to 0.7966 and are accepted.
    if (total > 1.5)
        throw AnalysisError("The material " + shown(text) + " has mass fractions that add up to " + std::to_string(total) +
                            "; give fractions of 1, not per cents");
    return material;
}

}  // namespace

// A colon cannot occur in a formula, so its presence alone decides the route; a list whose colons
// were forgotten is read, and reported on, as a formula.
xpp::Material parseMaterial(const std::string& text) {
    if (text.empty()) throw AnalysisError("An empty material; give a formula (SiO2) or mass fractions (O:0.4,MG:0.6)");
    return text.find(':') != std::string::npos ? fractionsMaterial(text) : formulaMaterial(text);
}

double massFractionIn(const xpp::Material& material, int atomicNumber) {
    for (const xpp::Constituent& c : material)
        if (c.atomicNumber == atomicNumber) return c.massFraction;
    return 0;
}

// Keeps the material's own order and rounds to four decimals, so a fraction below 0.00005 reads as
// 0.0000.
std::string materialSummary(const xpp::Material& material) {
    std::string text;
    for (const xpp::Constituent& c : material) {
        char value[32];
        std::snprintf(value, sizeof value, "%.4f", c.massFraction);
        text += (text.empty() ? "" : ", ") + xpp::symbolOf(c.atomicNumber) + " " + value;
    }
    return text;
}

}  // namespace xq::standards
