/*
 * Turns a k-factor table or observations of thin standards into one sensitivity per analysed line,
 * in the order of `lines`, and sensitivities into k-factors and zeta factors. The standards' route
 * passes over the observations three times: to number the unknowns, to check that the lines hang
 * together, and to sum the normal equations. The three passes must skip the same observations,
 * since the later ones use indices the first gave out. A line left without a usable source is
 * refused, not given a default.
 */
#include "films/film_sensitivities.h"

#include <cmath>
#include <map>
#include <numeric>

#include "core/checked_math.h"
#include "core/text.h"
#include "core/text_record.h"
#include "films/film_text.h"
#include "xpp/atomic_data.h"

namespace xq::films {

namespace {

// Runs of separators count as one, so "FE,  K 1.52" gives three items and no empty ones. The
// carriage return separates too, which keeps it out of the last item of a CRLF line.
std::vector<std::string> itemsOf(std::string_view line) {
    std::vector<std::string> items;
    std::string item;
    for (const char c : line) {
        if (c == ' ' || c == '\t' || c == ',' || c == '\r') {
            if (!item.empty()) items.push_back(item);
            item.clear();
        } else {
            item += c;
        }
    }
    if (!item.empty()) items.push_back(item);
    return items;
}

LineFamily familyOfText(const std::string& text, const std::string& where) {
    const std::string t = upperCased(text);
    if (t.size() == 1 || (t.size() == 2 && t[1] == 'A'))
        if (t[0] == 'K' || t[0] == 'L' || t[0] == 'M') return spectrum::familyNamed(t[0]);
    throw AnalysisError(where + ": the line is K, L or M, not \"" + shownExcerpt(text) + "\"");
}

int elementOfText(const std::string& text, const std::string& where) {
    try {
        return xpp::atomicNumberOf(text);
    } catch (const AnalysisError&) {
        throw AnalysisError(where + ": \"" + shownExcerpt(text) + "\" is not an element symbol");
    }
}

bool sameLine(const FilmLine& a, const FilmLine& b) { return a.atomicNumber == b.atomicNumber && a.family == b.family; }

// A graph of lines and standards: which lines are tied to one another through the standards.
struct Ties {
    std::vector<std::size_t> parent;
    explicit Ties(std::size_t n) : parent(n) { std::iota(parent.begin(), parent.end(), 0); }
    // Each step also hangs the node on its grandparent, which shortens later searches: in the
    // chain 0, 1, 2, 3 a search from 0 leaves 0 under 2 and 2 under 3. This rewriting is why the
    // method is not const.
    std::size_t root(std::size_t a) {
        while (parent[a] != a) a = parent[a] = parent[parent[a]];
        return a;
    }
    void tie(std::size_t a, std::size_t b) { parent[root(a)] = root(b); }
};

}  // namespace

KFactorTable readKFactorFile(std::string_view text, const std::string& label) {
    KFactorTable table;
    table.label = label;
    bool referenceRead = false;
    std::size_t lineNumber = 0, start = 0;
    // Runs once more when start equals the size, so an empty text or a final newline gives one
    // empty line, which is skipped. Without a newline, min cuts npos to the size, and start then
    // passes it and ends the loop.
    while (start <= text.size()) {
        const std::size_t end = std::min(text.find('\n', start), text.size());
        std::string_view line = text.substr(start, end - start);
        start = end + 1;
        ++lineNumber;
        if (const std::size_t hash = line.find('#'); hash != std::string_view::npos) line = line.substr(0, hash);
        const std::vector<std::string> items = itemsOf(line);
        if (items.empty()) continue;
        const std::string where = label + ", line " + std::to_string(lineNumber);
        if (!referenceRead) {
            if (lowerCased(items[0]) != "reference" || items.size() < 2 || items.size() > 3)
                throw AnalysisError(where + ": the first line names the reference line: \"reference SYMBOL [LINE]\"");
            table.reference = {elementOfText(items[1], where),
                               items.size() == 3 ? familyOfText(items[2], where) : LineFamily::K};
            referenceRead = true;
            continue;
        }
        if (items.size() != 3) throw AnalysisError(where + ": \"SYMBOL LINE K\" expected (FE K 1.52)");
        KFactorEntry entry;
        entry.line = {elementOfText(items[0], where), familyOfText(items[1], where)};
        const std::optional<double> k = decimalValue(items[2]);
        if (!k || !fitsStoredForm(*k) || !(*k > 0))
            throw AnalysisError(where + ": the k-factor \"" + shownExcerpt(items[2]) + "\" is not a number above 0");
        entry.k = *k;
        // sensitivitiesFromKFactors adds a sensitivity for each entry that matches a line, so a
        // duplicate kept here would lengthen its result and shift the lines after it.
        for (const KFactorEntry& e : table.entries)
            if (sameLine(e.line, entry.line)) throw AnalysisError(where + ": " + nameOf(entry.line) + " is listed twice");
        // The tolerance lets 1.0000001 pass and refuses 1.01. The conversion takes exactly 1 for
        // the reference, whatever value is stored.
        if (sameLine(entry.line, table.reference) && std::fabs(entry.k - 1) > 1e-6)
            throw AnalysisError(where + ": the reference " + nameOf(entry.line) + " has the k-factor 1, not " + shownExcerpt(items[2]));
        table.entries.push_back(entry);
    }
    if (!referenceRead) throw AnalysisError(label + ": no k-factors (the first line names the reference line)");
    return table;
}

std::vector<Measured> sensitivitiesFromKFactors(const std::vector<FilmLine>& lines, const KFactorTable& table) {
    std::vector<Measured> sensitivities;
    for (const FilmLine& line : lines) {
        // Settled before the search, as the table need not list its reference. The sigmas are 0
        // because the table carries no uncertainties.
        if (sameLine(line, table.reference)) {
            sensitivities.push_back({1, 0});
            continue;
        }
        bool found = false;
        for (const KFactorEntry& e : table.entries)
            if (sameLine(e.line, line)) {
                sensitivities.push_back({1 / e.k, 0});
                found = true;
            }
        if (!found) throw AnalysisError(table.label + " holds no k-factor of " + nameOf(line));
    }
    return sensitivities;
}

std::vector<Measured> sensitivitiesFromStandards(const std::vector<FilmLine>& lines,
                                                 const std::vector<StandardObservation>& observations,
                                                 std::size_t reference) {
    const std::size_t n = lines.size();
    // Unknowns: log S of each line, then log rho t of each standard whose rho t is not known.
    std::map<std::string, std::size_t> standardIndex;
    std::vector<bool> shown(n, false);
    bool anyKnown = false;
    for (const StandardObservation& o : observations) {
        if (o.line >= n) throw AnalysisError("A standard's observation of a line that is not analysed");
        // A value that has no logarithm, or a NaN, drops the observation without failing the fit;
        // a line that loses all its observations this way is reported after the loop.
        if (!(o.counts.value > 0) || !(o.massFraction > 0) || !(o.dose > 0) || !(o.absorption > 0)) continue;
        shown[o.line] = true;
        if (o.massThickness) {
            anyKnown = true;
        } else if (!standardIndex.count(o.standard)) {
            // Read before operator[] inserts the new key, so the size does not count it. With
            // three lines the first such standard becomes unknown 3, the second 4.
            const std::size_t next = n + standardIndex.size();
            standardIndex[o.standard] = next;
        }
    }
    for (std::size_t i = 0; i < n; ++i)
        if (!shown[i]) throw AnalysisError("No standard shows " + nameOf(lines[i]) + ": give one that holds it");
    const std::size_t unknowns = n + standardIndex.size();
    // Ties: a standard of unknown rho t ties its lines together; a known rho t ties a line to the
    // absolute scale (node `unknowns`); without any, the reference sets the scale.
    Ties ties(unknowns + 1);
    for (const StandardObservation& o : observations) {
        if (!(o.counts.value > 0) || !(o.massFraction > 0) || !(o.dose > 0) || !(o.absorption > 0)) continue;
        ties.tie(o.line, o.massThickness ? unknowns : standardIndex.at(o.standard));
    }
    // A group not joined to the anchor has a free scale: adding a constant to its log S values and
    // taking it from its log rho t values changes no prediction, so the equations would have no
    // unique solution.
    const std::size_t anchor = anyKnown ? unknowns : reference;
    for (std::size_t i = 0; i < n; ++i)
        if (ties.root(i) != ties.root(anchor))
            throw AnalysisError("No standard ties " + nameOf(lines[i]) + " to " +
                                (anyKnown ? std::string("a standard of known mass thickness")
                                          : "the reference " + nameOf(lines[reference])) +
                                ": give a standard holding both, or the standards' mass thicknesses");

    // Weighted least squares in the logarithms: the normal equations, with the reference's log S
    // held at 0 when no rho t is known.
    std::vector<std::vector<double>> normal(unknowns, std::vector<double>(unknowns, 0.0));
    std::vector<double> right(unknowns, 0.0);
    for (const StandardObservation& o : observations) {
        if (!(o.counts.value > 0) || !(o.massFraction > 0) || !(o.dose > 0) || !(o.absorption > 0)) continue;
        // A sigma or a product beyond the range of a double is named here, before it spoils the sums.
        const std::string where = "the sensitivity of " + nameOf(lines[o.line]) + " in " + o.standard;
        // The relative sigma of the counts is the sigma of their logarithm: 10000 counts with a
        // sigma of 100 give 0.01 and a weight of 10000. A sigma of 0 would make the weight
        // infinite, so 1e-6 caps it at 1e12.
        const double relative = o.counts.sigma > 0 ? checkedDivide(o.counts.sigma, o.counts.value, where) : 1e-6;
        const double w = checkedDivide(1, relative * relative, where);
        double y = checkedLog(checkedDivide(o.counts.value, o.dose * o.massFraction * o.absorption, where), where);
        std::vector<std::size_t> terms = {o.line};
        // A known rho t moves to the right-hand side, which leaves one unknown in the equation
        // instead of two.
        if (o.massThickness)
            y -= checkedLog(*o.massThickness, "the mass thickness of " + o.standard);
        else
            terms.push_back(standardIndex.at(o.standard));
        for (const std::size_t a : terms) {
            right[a] += w * y;
            for (const std::size_t b : terms) normal[a][b] += w;
        }
    }
    if (!anyKnown) {
        // Row and column become those of the equation log S = 0. Clearing the column loses
        // nothing, because the unknown it multiplies is 0, and it keeps the matrix symmetric.
        for (std::size_t a = 0; a < unknowns; ++a) normal[reference][a] = normal[a][reference] = 0;
        normal[reference][reference] = 1;
        right[reference] = 0;
    }
    // Gauss-Jordan with partial pivoting, giving the solution and the inverse (the covariance).
    std::vector<std::vector<double>> inverse(unknowns, std::vector<double>(unknowns, 0.0));
    // The row operations below are applied to this identity matrix too, which turns it into the
    // inverse while `normal` becomes the identity.
    for (std::size_t a = 0; a < unknowns; ++a) inverse[a][a] = 1;
    for (std::size_t c = 0; c < unknowns; ++c) {
        std::size_t pivot = c;
        for (std::size_t r = c + 1; r < unknowns; ++r)
            if (std::fabs(normal[r][c]) > std::fabs(normal[pivot][c])) pivot = r;
        std::swap(normal[c], normal[pivot]);
        std::swap(inverse[c], inverse[pivot]);
        std::swap(right[c], right[pivot]);
        const double p = normal[c][c];
        if (!(std::fabs(p) > 0)) throw AnalysisError("The standards do not determine the sensitivities");
        for (std::size_t k = 0; k < unknowns; ++k) {
            normal[c][k] /= p;
            inverse[c][k] /= p;
        }
        right[c] /= p;
        // Clears the column above the pivot as well as below it, so no back-substitution is needed
        // and `right` ends up holding the solution.
        for (std::size_t r = 0; r < unknowns; ++r) {
            if (r == c || normal[r][c] == 0) continue;
            const double f = normal[r][c];
            for (std::size_t k = 0; k < unknowns; ++k) {
                normal[r][k] -= f * normal[c][k];
                inverse[r][k] -= f * inverse[c][k];
            }
            right[r] -= f * right[c];
        }
    }
    std::vector<Measured> sensitivities;
    for (std::size_t i = 0; i < n; ++i) {
        const std::string where = "the sensitivity of " + nameOf(lines[i]);
        const double s = checkedExp(right[i], where);
        // The held reference keeps the 1 of its substitute equation on the inverse's diagonal,
        // which is no variance, so its sigma is set to 0. The max keeps a rounding result just
        // below 0 out of the square root.
        const double variance = !anyKnown && i == reference ? 0.0 : std::max(0.0, inverse[i][i]);
        // The fit's sigma belongs to log S and is therefore relative: S = 2 with a variance of
        // 0.0004 gives 2 x 0.02 = 0.04.
        const double sigma = s * std::sqrt(variance);
        if (!std::isfinite(sigma)) throw AnalysisError("Overflow in the uncertainty of " + where);
        sensitivities.push_back({s, sigma});
    }
    return sensitivities;
}

// The relative sigma of S(A) passes to k(A) unchanged; the reference's own sigma is not added.
// S(reference) = 1 and S(A) = 0.5 with a sigma of 0.01 give k = 2 with a sigma of 0.04.
std::vector<Measured> kFactorsOf(const std::vector<Measured>& sensitivities, std::size_t reference) {
    std::vector<Measured> k;
    for (const Measured& s : sensitivities) {
        const double value = checkedDivide(sensitivities[reference].value, s.value, "a k-factor");
        k.push_back({value, checkedDivide(value * s.sigma, s.value, "the uncertainty of a k-factor")});
    }
    return k;
}

// Inverting keeps the relative sigma: S = 4 with a sigma of 0.2 gives 0.25 with a sigma of 0.0125.
std::vector<Measured> zetaFactorsOf(const std::vector<Measured>& sensitivities) {
    std::vector<Measured> zeta;
    for (const Measured& s : sensitivities) {
        const double value = checkedDivide(1.0, s.value, "a zeta factor");
        zeta.push_back({value, checkedDivide(value * s.sigma, s.value, "the uncertainty of a zeta factor")});
    }
    return zeta;
}

}  // namespace xq::films
