/*
 * Turns rows evaluated with several matrix corrections into a Markdown validation page, plot data
 * and a gnuplot script. validationReport lets the section writers append to one stream in page
 * order; they pass nothing to each other but recompute their figures from the same rows through
 * filters and ratioStatistics. The page, plotData and gnuplotScript share the file names and the
 * plotted range, so all three must be produced from the same rows to agree. Everything is returned
 * as text, and saving it is the caller's task.
 */
#include "validation/validation_report.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <iterator>
#include <map>
#include <sstream>

#include "core/checked_math.h"
#include "framework/element_table.h"
#include "core/text.h"
#include "xpp/atomic_data.h"

namespace xq {

namespace {

// Rows listed as the worst of each correction, and systems as the most biased.
constexpr std::size_t worstRowCount = 15;
// Applies to each correction separately; one with fewer systems lists all it has.
constexpr std::size_t worstSystemCount = 12;

std::string fixed(double value, int decimals) {
    char text[64];
    std::snprintf(text, sizeof text, "%.*f", decimals, value);
    return text;
}

// An empty whole gives a dash instead of a division by zero. Multiplying by 100.0 first makes the
// division a floating-point one: 3 of 826 prints as 0.4 %.
std::string percent(int part, int whole) {
    return whole == 0 ? std::string("-") : fixed(100.0 * part / whole, 1) + " %";
}

// "Cu La in Au": the element symbols as chemists write them.
std::string chemical(const std::string& symbol) {
    // Going through upper case first makes "cu", "CU" and "Cu" one text. The result serves as a
    // grouping key too, so differing case in the database cannot split a system in two.
    std::string text = upperCased(symbol);
    for (std::size_t k = 1; k < text.size(); ++k) text[k] = static_cast<char>(std::tolower(text[k]));
    return text;
}

std::string lineOf(const MeasuredKRatio& m) {
    return chemical(m.emitterSymbol) + " " + m.family + m.transition;
}

// This text is both what the tables print and the key by which writeWeaknesses collects the rows
// of one system; beta and alpha lines therefore form separate systems.
std::string systemOf(const MeasuredKRatio& m) { return lineOf(m) + " in " + chemical(m.matrixSymbol); }

// Writes seven cells, n to the outlier count, with their leading and closing bars, so the caller
// supplies just the cells before them. Without ratios the zeros of the statistics would read as
// results; dashes take their place.
std::string statisticsCells(const RatioStatistics& s) {
    if (s.count == 0) return "| 0 | - | - | - | - | - | - |";
    return "| " + std::to_string(s.count) + " | " + fixed(s.mean, 4) + " | " + fixed(s.standardDeviation, 4) +
           " | " + fixed(s.median, 4) + " | " + fixed(s.percentile5, 4) + " | " + fixed(s.percentile95, 4) +
           " | " + std::to_string(s.beyondTenPercent) + " (" + percent(s.beyondTenPercent, s.count) + ") |";
}

// Four cells without a leading bar, because the cell before them has already written it. The
// number and order must match the four headings that writeWeaknesses prints per correction.
std::string shortCells(const RatioStatistics& s) {
    if (s.count == 0) return " 0 | - | - | - |";
    return " " + std::to_string(s.count) + " | " + fixed(s.mean, 3) + " | " + fixed(s.standardDeviation, 3) +
           " | " + std::to_string(s.beyondTenPercent) + " |";
}

const RowFilter everyRow = [](const ValidatedRow&, const KRatioPrediction&) { return true; };

// A filter sees the measured row and one correction's prediction for it, so the same subset can
// hold different rows for different corrections.
struct Subset {
    std::string label;
    RowFilter filter;
};

// The matrix's atomic number; boron, which the suite's symbol table lacks, from the XPP elements.
float matrixZ(const ValidatedRow& row) {
    // The suite's table is asked first, and 0 from it means that the symbol is unknown there.
    const auto z = static_cast<float>(lookUpSymbol(upperCased(row.measured.matrixSymbol)));
    if (z > 0) return z;
    try {
        return static_cast<float>(xpp::atomicNumberOf(row.measured.matrixSymbol));
    } catch (const AnalysisError&) {
        // Unknown in both tables: 0 lies below the lower limit of all the matrix bands used here,
        // so such a row falls into none of them.
        return 0;
    }
}

// The lower limit belongs to the band and the upper one does not, so neighbouring bands share no
// row: a line of exactly 2 keV counts in 2 to 5 keV and not in 1 to 2. The limits are captured by
// value because the filter outlives this call.
RowFilter lineEnergyBand(double low, double high) {
    return [low, high](const ValidatedRow&, const KRatioPrediction& p) {
        return p.lineEnergy >= low && p.lineEnergy < high;
    };
}

RowFilter overvoltageBand(double low, double high) {
    return [low, high](const ValidatedRow&, const KRatioPrediction& p) {
        return p.overvoltage >= low && p.overvoltage < high;
    };
}

// Both limits belong to the band, unlike in the energy bands. With whole atomic numbers 9 to 20
// and 21 to 50 still neither overlap nor leave a gap.
RowFilter matrixBand(float low, float high) {
    return [low, high](const ValidatedRow& row, const KRatioPrediction&) {
        const float z = matrixZ(row);
        return z >= low && z <= high;
    };
}

// The factor compares the specimen with the pure emitter, so it can exceed 1; 1.2 itself belongs
// to the upper band.
RowFilter absorptionBand(double low, double high) {
    return [low, high](const ValidatedRow&, const KRatioPrediction& p) {
        return p.aFactor >= low && p.aFactor < high;
    };
}

// Soft lines: below 2 keV by the correction's own line energy.
constexpr double softLineLimit = 2;
// High overvoltage: 8 or more by the correction's own edge.
constexpr double highOvervoltage = 8;

// One definition serves the headline's remainder, the table of subsets and the remarks below it,
// so these speak of the same rows. Silicon K, at 1.74 keV with an edge near 1.84 keV, qualifies at
// 15 kV (U about 8.2) but not at 10 kV (about 5.4).
bool softAtHighOvervoltage(const KRatioPrediction& p) {
    return p.lineEnergy < softLineLimit && p.overvoltage >= highOvervoltage;
}

// Carbides, nitrides and the like: matrices lighter than fluorine.
constexpr float lightMatrixLimit = 8;

// Gives the table's rows in printing order. The subsets are not exclusive: a row appears once by
// line energy, again by overvoltage, again by matrix and so on, so the counts in a column do not
// add up to the number of rows.
std::vector<Subset> weaknessSubsets() {
    // Serves as the open upper end of the last band of each kind; it only has to exceed any real
    // value.
    const double huge = 1e30;
    // The take-off filters below compare floats with ==, which works because 40, 52.5 and 75 have
    // exact binary values.
    return {
        {"all evaluated rows", everyRow},
        {"line energy below 1 keV", lineEnergyBand(0, 1)},
        {"line energy 1 to 2 keV", lineEnergyBand(1, 2)},
        {"line energy 2 to 5 keV", lineEnergyBand(2, 5)},
        {"line energy 5 keV or more", lineEnergyBand(5, huge)},
        {"overvoltage below 2", overvoltageBand(0, 2)},
        {"overvoltage 2 to 4", overvoltageBand(2, 4)},
        {"overvoltage 4 to 8", overvoltageBand(4, 8)},
        {"overvoltage 8 to 16", overvoltageBand(8, 16)},
        {"overvoltage 16 or more", overvoltageBand(16, huge)},
        {"soft line (below 2 keV) at overvoltage 8 or more",
         [](const ValidatedRow&, const KRatioPrediction& p) { return softAtHighOvervoltage(p); }},
        {"soft line (below 2 keV) at overvoltage below 8",
         [](const ValidatedRow&, const KRatioPrediction& p) {
             return p.lineEnergy < softLineLimit && p.overvoltage < highOvervoltage;
         }},
        {"line of 2 keV or more", lineEnergyBand(softLineLimit, huge)},
        {"light matrix (Z 8 or less: B, C, N)", matrixBand(1, lightMatrixLimit)},
        {"matrix Z 9 to 20 (Al, Si, P, S)", matrixBand(9, 20)},
        {"matrix Z 21 to 50", matrixBand(21, 50)},
        {"matrix Z above 50", matrixBand(51, 200)},
        {"absorption factor below 0.5", absorptionBand(0, 0.5)},
        {"absorption factor 0.5 to 0.8", absorptionBand(0.5, 0.8)},
        {"absorption factor 0.8 to 1.2", absorptionBand(0.8, 1.2)},
        {"absorption factor 1.2 or more", absorptionBand(1.2, huge)},
        {"fluorescence factor above 1.01",
         [](const ValidatedRow&, const KRatioPrediction& p) { return p.fFactor > 1.01f; }},
        {"take-off angle 40 degrees",
         [](const ValidatedRow& r, const KRatioPrediction&) { return r.measured.takeOffDeg == 40.0f; }},
        {"take-off angle 52.5 degrees",
         [](const ValidatedRow& r, const KRatioPrediction&) { return r.measured.takeOffDeg == 52.5f; }},
        {"take-off angle 75 degrees",
         [](const ValidatedRow& r, const KRatioPrediction&) { return r.measured.takeOffDeg == 75.0f; }},
        {"alpha lines (transition a)",
         [](const ValidatedRow& r, const KRatioPrediction&) { return r.measured.transition == "a"; }},
        {"beta lines (transition b)",
         [](const ValidatedRow& r, const KRatioPrediction&) { return r.measured.transition == "b"; }},
    };
}

RatioStatistics subsetStatistics(const std::vector<ValidatedRow>& rows, Correction c,
                                 const RowFilter& filter) {
    // A filter that matches nothing leads to a count of 0 with all figures 0, so callers look at
    // the count before they print a mean.
    return ratioStatistics(ratiosOf(rows, c, filter));
}

void writeHeadline(std::ostream& out, const std::vector<ValidatedRow>& rows) {
    out << "## Headline figures\n\n"
           "Ratio = predicted / measured k-ratio; SD is the sample standard deviation; P5 and P95 are the "
           "5th and "
           "95th percentiles; the last column counts the ratios more than 10 % from 1.\n\n"
           "| correction | lines | n | mean | SD | median | P5 | P95 | beyond 10 % |\n"
           "|---|---|---|---|---|---|---|---|---|\n";
    // The inner loop gives one table row per line family, and the line after it one for all
    // families together.
    for (const Correction c : corrections) {
        for (const char* family : reportFamilies)
            out << "| " << nameOf(c) << " | " << family << " "
                << statisticsCells(familyStatistics(rows, c, family)) << "\n";
        out << "| " << nameOf(c) << " | **all** " << statisticsCells(familyStatistics(rows, c, "")) << "\n";
    }
    out << "\n";
    for (const Correction c : corrections) {
        const RatioStatistics all = familyStatistics(rows, c, "");
        // Without rows there is nothing to describe, and the sentence would quote a mean of 0.
        if (all.count == 0) continue;
        // The complement of the soft lines at high overvoltage. Setting it beside the full figures
        // shows how much of the scatter those lines cause.
        const RatioStatistics rest = subsetStatistics(
            rows, c,
            [](const ValidatedRow&, const KRatioPrediction& p) { return !softAtHighOvervoltage(p); });
        out << "- `" << nameOf(c) << "`: over its " << all.count << " rows the mean ratio is "
            << fixed(all.mean, 3) << " with a standard deviation of " << fixed(all.standardDeviation, 3)
            << "; the median is " << fixed(all.median, 3) << " and nine ratios in ten lie between "
            << fixed(all.percentile5, 3) << " and " << fixed(all.percentile95, 3) << "; "
            << all.beyondTenPercent << (all.beyondTenPercent == 1 ? " row (" : " rows (") << percent(all.beyondTenPercent, all.count)
            << (all.beyondTenPercent == 1 ? ") is" : ") are") << " more than 10 % off. Without the soft lines at "
            << "high overvoltage (below " << fixed(softLineLimit, 0) << " keV, overvoltage "
            << fixed(highOvervoltage, 0) << " or more) the mean is " << fixed(rest.mean, 3)
            << " and the standard "
            << "deviation " << fixed(rest.standardDeviation, 3) << " over " << rest.count << " rows.\n";
    }
    out << "\nEstablished matrix corrections reach a mean of about 1.00 with a standard deviation of about "
           "0.02 on "
           "this set.";
    // A standard deviation well above what the 5th to 95th percentile range gives a normal
    // distribution ((P95 - P5) / 3.29) comes from a few rows far off.
    std::string pulled;
    // Collects the names of the corrections whose scatter is dominated by outliers; the sentence
    // about them is left out if there are none.
    for (const Correction c : corrections) {
        const RatioStatistics all = familyStatistics(rows, c, "");
        // 3.29 is twice 1.645, the distance from the 5th to the 95th percentile of a normal
        // distribution in standard deviations. With P5 = 0.95 and P95 = 1.05 the range suggests
        // 0.10 / 3.29 = 0.030, so a standard deviation above 0.046 counts as pulled.
        if (all.count > 0 && all.standardDeviation > 1.5 * (all.percentile95 - all.percentile5) / 3.29)
            pulled += std::string(pulled.empty() ? "" : " and ") + "`" + nameOf(c) + "`";
    }
    if (!pulled.empty())
        out << " The means and standard deviations of " << pulled
            << " are pulled by a few rows far off (see the worst rows); the median and the percentiles show "
               "the "
               "bulk.";
    out << "\n\n";
}

// Statistics of the recovered over known emitter fractions of the rows an XPP correction evaluated.
RatioStatistics compositionStatistics(const std::vector<ValidatedRow>& rows, Correction c) {
    // The recovery of a composition has its own evaluated flag, so this count can differ from the
    // number of k-ratios the same correction predicted.
    std::vector<float> ratios;
    for (const ValidatedRow& row : rows)
        if (row.composition(c).evaluated) ratios.push_back(row.composition(c).ratio);
    return ratioStatistics(ratios);
}

// Takes in the soft lines at all overvoltages, so it covers more rows than softAtHighOvervoltage
// does.
RatioStatistics softLineStatistics(const std::vector<ValidatedRow>& rows, Correction c) {
    return subsetStatistics(rows, c, lineEnergyBand(0, softLineLimit));
}

// What an established phi(rho z) correction reaches on this set with its usual coefficients.
constexpr double targetMeanOffset = 0.003;
// The standard deviations are kept as fractions and printed times 100: 0.020 appears as 2.0 %.
constexpr double targetStandardDeviation = 0.020;
constexpr int targetRowsBeyondTenPercent = 2;
constexpr double targetSoftLineStandardDeviation = 0.030;
constexpr double targetCompositionStandardDeviation = 0.017;

// Prints a table of figures against targets and then one verdict per XPP correction. Both parts
// compute the figures separately, so a new target has to be added to the table and to the
// condition for the verdict.
void writeXppTargets(std::ostream& out, const std::vector<ValidatedRow>& rows) {
    out << "## XPP against its targets\n\n"
           "XPP with Reed's characteristic fluorescence, with the default coefficients (Heinrich 1986 with "
           "Pouchou and Pichoir's 1991 values) and with xraylib's; published coefficients, nothing fitted "
           "to these rows. Soft lines: below 2 keV. Composition: the emitter's mass fraction recovered "
           "from the measured k-ratio with the matrix by difference, over the known one.\n\n"
           "| figure | target |";
    // The headings, the separator and the cells all loop over xppCorrections, so the table stays
    // in step when that list changes.
    for (const Correction c : xppCorrections) out << " " << nameOf(c) << " |";
    out << "\n|---|---|";
    for (std::size_t k = 0; k < std::size(xppCorrections); ++k) out << "---|";
    out << "\n";
    // Writes one table row, calling cell once per correction for the figure. The parameter is auto
    // because every lambda passed in has a type of its own.
    const auto row = [&](const std::string& label, const std::string& target, auto cell) {
        out << "| " << label << " | " << target << " |";
        for (const Correction c : xppCorrections) out << " " << cell(c) << " |";
        out << "\n";
    };
    row("mean ratio", "1 +- " + fixed(targetMeanOffset, 3),
        [&](Correction c) { return fixed(familyStatistics(rows, c, "").mean, 4); });
    row("SD of the ratio", "at most " + fixed(100 * targetStandardDeviation, 1) + " %",
        [&](Correction c) { return fixed(100 * familyStatistics(rows, c, "").standardDeviation, 2) + " %"; });
    row("rows beyond 10 %", "at most " + std::to_string(targetRowsBeyondTenPercent),
        [&](Correction c) { return std::to_string(familyStatistics(rows, c, "").beyondTenPercent); });
    row("SD of the soft lines", "at most " + fixed(100 * targetSoftLineStandardDeviation, 1) + " %",
        [&](Correction c) { return fixed(100 * softLineStatistics(rows, c).standardDeviation, 2) + " %"; });
    row("SD of the composition by difference",
        "at most " + fixed(100 * targetCompositionStandardDeviation, 1) + " %",
        [&](Correction c) { return fixed(100 * compositionStatistics(rows, c).standardDeviation, 2) + " %"; });
    // The target 826 is printed text and takes no part in the verdict below.
    row("rows evaluated", "826", [&](Correction c) { return std::to_string(familyStatistics(rows, c, "").count); });
    out << "\n";
    for (const Correction c : xppCorrections) {
        const RatioStatistics all = familyStatistics(rows, c, "");
        const RatioStatistics soft = softLineStatistics(rows, c);
        const RatioStatistics composition = compositionStatistics(rows, c);
        // All five figures must hold. The comparison uses unrounded values, so a deviation of
        // 0.02004 is shown as 2.00 % and still misses 2.0 %. A correction without rows cannot pass
        // on its zero deviations, since its mean of 0 is too far from 1.
        const bool met = std::fabs(all.mean - 1.0) <= targetMeanOffset &&
                         all.standardDeviation <= targetStandardDeviation &&
                         all.beyondTenPercent <= targetRowsBeyondTenPercent &&
                         soft.standardDeviation <= targetSoftLineStandardDeviation &&
                         composition.standardDeviation <= targetCompositionStandardDeviation;
        // The targets belong to the default coefficients; the verdict for the other set gets a
        // remark saying so.
        const bool targeted = c == Correction::xppHeinrich;
        out << "- `" << nameOf(c) << "`: "
            << (met ? "meets every target" : "misses at least one target")
            << (targeted ? "" : " (the targets are those of the default coefficients)")
            << "; soft lines " << soft.count << " rows, mean " << fixed(soft.mean, 4) << ", "
            << soft.beyondTenPercent << " beyond 10 %.\n";
    }
    out << "\n";
}

void writeCompositionRecovery(std::ostream& out, const std::vector<ValidatedRow>& rows) {
    out << "## Composition by difference\n\n"
           "For every binary row, the XPP iteration (Wegstein's method, to 1e-6 in every mass fraction) "
           "turns the measured k-ratio of the emitter into its mass fraction, the matrix element taking "
           "1 minus the emitter's fraction; the table shows recovered / known fraction.\n\n"
           "| correction | n | mean | SD | median | P5 | P95 | beyond 10 % |\n"
           "|---|---|---|---|---|---|---|---|\n";
    // A recovered fraction of 0.505 against a known 0.500 enters these statistics as 1.01.
    for (const Correction c : xppCorrections)
        out << "| " << nameOf(c) << " " << statisticsCells(compositionStatistics(rows, c)) << "\n";
    out << "\n";
}

// Counts for each correction the rows it evaluated and, by reason, those it skipped, then lists
// the symbols that the suite's table lacks.
void writeCoverage(std::ostream& out, const std::vector<ValidatedRow>& rows) {
    // The reason is the outer key because it makes one table row; as a map it also fixes the order
    // of those rows by text.
    std::map<std::string, std::map<Correction, int>> skipped;
    std::map<Correction, int> evaluated;
    // Every row adds one to each correction's column, either as evaluated or under one skip
    // reason, so a column adds up to the number of rows in the database.
    for (const ValidatedRow& row : rows)
        for (const Correction c : corrections) {
            const KRatioPrediction& p = row.prediction(c);
            if (p.evaluated)
                ++evaluated[c];
            else
                ++skipped[p.skipReason][c];
        }
    out << "## Rows evaluated\n\n"
        << "The database holds " << rows.size() << " rows.\n\n|";
    for (const Correction c : corrections) out << " | " << nameOf(c);
    out << " |\n|---|";
    for (std::size_t k = 0; k < std::size(corrections); ++k) out << "---|";
    out << "\n| evaluated";
    // For a correction that evaluated nothing, the map creates the entry with 0 at this point.
    for (const Correction c : corrections) out << " | " << evaluated[c];
    out << " |\n";
    for (const auto& [reason, counts] : skipped) {
        out << "| skipped: " << reason;
        for (const Correction c : corrections) {
            // The inner map holds just the corrections that met this reason, and being const it
            // cannot create the others; a missing one is printed as 0.
            const auto found = counts.find(c);
            out << " | " << (found == counts.end() ? 0 : found->second);
        }
        out << " |\n";
    }
    // The count goes by symbol: a row whose emitter and matrix are both unknown adds one to each
    // of the two.
    std::map<std::string, int> unknown;
    for (const ValidatedRow& row : rows)
        for (const std::string* symbol : {&row.measured.emitterSymbol, &row.measured.matrixSymbol})
            if (lookUpSymbol(upperCased(*symbol)) == 0) ++unknown[chemical(*symbol)];
    if (!unknown.empty()) {
        out << "\nSymbols not in the suite's symbol table:";
        for (const auto& [symbol, count] : unknown) out << " " << symbol << " (" << count << " rows)";
        out << ". A row is skipped when its emitter or its matrix is one of them.\n";
    }
    out << "\nThe XPP correction covers boron to uranium, so it evaluates the boron rows as well.\n\n";
}

void writePlots(std::ostream& out, const std::vector<ValidatedRow>& rows) {
    out << "## Ratio against overvoltage\n\n"
           "One plot per line family; each correction's overvoltage is E0 over its own edge energy of the "
           "line's "
           "shell. The dashed lines mark 10 % either way. Ratios outside "
        << fixed(plotRatioLow, 1) << " to " << fixed(plotRatioHigh, 1)
        << " are drawn as open triangles at the border of the plot.\n\n";
    for (const char* family : reportFamilies) {
        // Sums over all corrections, so one database row can count several times, once for each
        // correction that puts it outside. These are points of the plot, not rows.
        int outside = 0;
        for (const Correction c : corrections)
            outside += static_cast<int>(
                ratiosOf(rows, c, [family](const ValidatedRow& r, const KRatioPrediction& p) {
                    // A ratio exactly on a limit is inside, in agreement with the flag in plotData
                    // and the counts in gnuplotScript.
                    return r.measured.family == family && (p.ratio < plotRatioLow || p.ratio > plotRatioHigh);
                }).size());
        out << "![" << family << " lines: predicted / measured k-ratio against overvoltage]("
            << plotFileName(family) << ")\n\n"
            << family << " lines: " << outside << " points outside the plotted range.\n\n";
    }
}

// Writes the subset table, a remark per correction on soft lines and light matrices, notes on the
// models' limits and the systems with the largest bias.
void writeWeaknesses(std::ostream& out, const std::vector<ValidatedRow>& rows) {
    out << "## Where the models are weak\n\n"
           "Line energy, overvoltage, absorption and fluorescence factor are each correction's own values, "
           "so a "
           "row can fall in different bands for different corrections. Absorption factor: the specimen's "
           "against "
           "the pure emitter's (above 1 where the matrix absorbs the line less than the emitter does).\n\n"
           "| subset |";
    // Four headings per correction, matched by the four dashes below and the four cells of
    // shortCells.
    for (const Correction c : corrections) out << " " << nameOf(c) << " n | mean | SD | beyond 10 % |";
    out << "\n|---|";
    for (std::size_t k = 0; k < std::size(corrections); ++k) out << "---|---|---|---|";
    out << "\n";
    for (const Subset& subset : weaknessSubsets()) {
        out << "| " << subset.label << " |";
        for (const Correction c : corrections) out << shortCells(subsetStatistics(rows, c, subset.filter));
        out << "\n";
    }
    out << "\n";

    for (const Correction c : corrections) {
        const RatioStatistics soft = subsetStatistics(
            rows, c, [](const ValidatedRow&, const KRatioPrediction& p) { return softAtHighOvervoltage(p); });
        // Light matrices end at 8 and the heavier ones begin at 9, so a row with a known matrix is
        // in one of the two, and one with atomic number 0 in neither.
        const RatioStatistics light = subsetStatistics(rows, c, matrixBand(1, lightMatrixLimit));
        const RatioStatistics heavier = subsetStatistics(rows, c, matrixBand(lightMatrixLimit + 1, 200));
        // Each group is tested for its own count, because a correction may have rows in one and
        // none in another; the figures then become dashes.
        out << "- `" << nameOf(c) << "`: soft lines at high overvoltage give a mean ratio of "
            << (soft.count ? fixed(soft.mean, 3) : "-") << " (SD "
            << (soft.count ? fixed(soft.standardDeviation, 3) : "-") << ", " << soft.count << " rows, "
            << soft.beyondTenPercent << " beyond 10 %); light matrices "
            << (light.count ? fixed(light.mean, 3) : "-") << " (SD "
            << (light.count ? fixed(light.standardDeviation, 3) : "-") << ", " << light.count
            << " rows) against " << (heavier.count ? fixed(heavier.mean, 3) : "-") << " (SD "
            << (heavier.count ? fixed(heavier.standardDeviation, 3) : "-") << ", " << heavier.count
            << " rows) in heavier ones.\n";
    }
    // Keyed by atomic number, which removes repeats and lists the elements from light to heavy.
    std::map<float, std::string> lightMatrices;
    // Membership is decided by the zafquant result alone. The test for above 0 keeps out a matrix
    // that neither symbol table knows.
    for (const ValidatedRow& row : rows)
        if (row.zafquant.evaluated && matrixZ(row) > 0 && matrixZ(row) <= lightMatrixLimit)
            lightMatrices[matrixZ(row)] = chemical(row.measured.matrixSymbol);
    std::string lightList;
    for (const auto& [z, symbol] : lightMatrices) lightList += (lightList.empty() ? "" : ", ") + symbol;
    out << "- Light matrices evaluated by the legacy corrections: "
        << (lightList.empty() ? std::string("none") : lightList);
    out << "; lighter ones are skipped when the symbol table lacks them (see the rows evaluated). The XPP "
           "corrections evaluate the boron matrix as well.\n"
           "- `microquant` computes its absorption for its fixed take-off angle of 25 degrees (cosecant "
           "2.366) "
           "whatever the row's angle: the rows were measured at 40, 52.5 and 75 degrees (cosecants 1.556, "
           "1.261 and "
           "1.035), so its absorption correction is that of a longer path out of the specimen than the "
           "measured "
           "one. `zafquant` uses each row's angle.\n"
           "- `microquant` has no M lines.\n\n";

    out << "Emitter-matrix systems whose mean ratio lies furthest from 1:\n\n"
           "| correction | system | n | mean | lowest | highest |\n|---|---|---|---|---|---|\n";
    for (const Correction c : corrections) {
        // Ratios are gathered per system first, so that a system with many rows does not fill the
        // list by itself.
        std::map<std::string, std::vector<float>> systems;
        for (const ValidatedRow& row : rows)
            if (row.prediction(c).evaluated)
                systems[systemOf(row.measured)].push_back(row.prediction(c).ratio);
        // A map stays ordered by its key, so the systems are copied to a vector that can be ranked
        // by their bias.
        std::vector<std::pair<std::string, RatioStatistics>> ranked;
        std::map<std::string, std::pair<float, float>> range;
        for (const auto& [system, ratios] : systems) {
            ranked.push_back({system, ratioStatistics(ratios)});
            // Taking the smallest and largest element is valid because a system gets its entry
            // together with its first ratio.
            range[system] = {*std::min_element(ratios.begin(), ratios.end()),
                             *std::max_element(ratios.begin(), ratios.end())};
        }
        // Ranks by the distance of the mean from 1 in either direction. The input comes from a map
        // in order of text, and the stable sort keeps that order among equals, so the page does
        // not change between runs.
        std::stable_sort(ranked.begin(), ranked.end(), [](const auto& a, const auto& b) {
            return std::fabs(a.second.mean - 1.0f) > std::fabs(b.second.mean - 1.0f);
        });
        // The minimum keeps the loop within the list for a correction with fewer than 12 systems.
        for (std::size_t k = 0; k < std::min(worstSystemCount, ranked.size()); ++k) {
            const auto& [system, s] = ranked[k];
            out << "| " << nameOf(c) << " | " << system << " | " << s.count << " | " << fixed(s.mean, 3)
                << " | " << fixed(range[system].first, 3) << " | " << fixed(range[system].second, 3)
                << " |\n";
        }
    }
    out << "\n";
}

void writeWorstRows(std::ostream& out, const std::vector<ValidatedRow>& rows) {
    out << "## Worst rows\n\n"
           "The "
        << worstRowCount
        << " rows of each correction whose ratio lies furthest from 1. id is the row "
           "of the database; C the weight fraction of the emitter; Z, A and F the correction's "
           "atomic-number, "
           "absorption and fluorescence intensity factors (specimen against pure emitter), whose product "
           "times C "
           "is the predicted k-ratio.\n\n";
    for (const Correction c : corrections) {
        // Pointers into rows avoid copying the large records while sorting; they hold as long as
        // the caller's vector is not changed.
        std::vector<const ValidatedRow*> evaluated;
        for (const ValidatedRow& row : rows)
            if (row.prediction(c).evaluated) evaluated.push_back(&row);
        // Equal distances stay in database order. The distance is absolute: a ratio of 0.7 ranks
        // before one of 1.2.
        std::stable_sort(
            evaluated.begin(), evaluated.end(), [c](const ValidatedRow* a, const ValidatedRow* b) {
                return std::fabs(a->prediction(c).ratio - 1.0f) > std::fabs(b->prediction(c).ratio - 1.0f);
            });
        out << "`" << nameOf(c) << "`:\n\n"
            << "| id | line | matrix | kV | take-off | C | measured k | predicted k | ratio | U | Z | A | F "
               "|\n"
            << "|---|---|---|---|---|---|---|---|---|---|---|---|---|\n";
        for (std::size_t k = 0; k < std::min(worstRowCount, evaluated.size()); ++k) {
            const MeasuredKRatio& m = evaluated[k]->measured;
            const KRatioPrediction& p = evaluated[k]->prediction(c);
            // The cells follow the fourteen headings above one by one. Multiplying C, Z, A and F
            // of a line should give the predicted k up to rounding, as the introduction says,
            // which helps to trace a bad row to one factor.
            out << "| " << m.id << " | " << lineOf(m) << " | " << chemical(m.matrixSymbol) << " | "
                << fixed(m.beamEnergy, 1) << " | " << fixed(m.takeOffDeg, 1) << " | "
                << fixed(m.emitterFraction, 4) << " | " << fixed(m.measuredKRatio, 4) << " | "
                << fixed(p.kRatio, 4) << " | " << fixed(p.ratio, 3) << " | " << fixed(p.overvoltage, 2)
                << " | " << fixed(p.zFactor, 3) << " | " << fixed(p.aFactor, 3) << " | "
                << fixed(p.fFactor, 3) << " |\n";
        }
        out << "\n";
    }
}

// Explains in prose how the predictions are made. Apart from two figures counted from the rows,
// the text is fixed, so a change to a correction or its line choice has to be carried over by
// hand.
void writeMethod(std::ostream& out, const std::vector<ValidatedRow>& rows) {
    int selfFluoresced = 0;
    // Starts at 1, the factor without fluorescence, so the text shows 1.0000 if no row counts.
    float largestPureF = 1;
    for (const ValidatedRow& row : rows)
        if (row.zafquant.evaluated && row.zafquant.pureFFactor != 1.0f) {
            ++selfFluoresced;
            largestPureF = std::max(largestPureF, row.zafquant.pureFFactor);
        }
    out << "## How the predictions are formed\n\n"
           "Each row is a binary of the emitter (entry 1) and the matrix (entry 2) at the row's weight "
           "fractions "
           "C and 1 - C, at the row's beam energy, untilted. The corrections are used as they stand; nothing "
           "is "
           "fitted to the data.\n\n"
           "- Symbols are put in upper case (the file has some in lower case) and looked up in the suite's "
           "symbol "
           "table; rows whose emitter or matrix is not there are skipped and counted.\n"
           "- Lines: the file's family selects the suite's line of that family (K: code 1 in both; L: code 2 "
           "in "
           "`zafquant`, 3 in `microquant`; M: code 3 in `zafquant`, none in `microquant`). The suite knows "
           "one line "
           "per family, so beta lines (transition b) are evaluated with it too; their figures are shown "
           "apart in "
           "the table of weaknesses.\n"
           "- Rows whose beam energy is not above the correction's own edge of the line's shell are skipped, "
           "as "
           "the programs refuse such lines.\n"
           "- `zafquant`: the refinement's predicted ratio K = (C / zaDivisor) x fFactor of the emitter, "
           "with "
           "its line and edge energies, its atomic-number and absorption factors and its fluorescence "
           "factor, the "
           "geometry factor cos(0) / sin(take-off) of the row's angle. This is the ratio that the refinement "
           "drives "
           "towards a k-ratio. K is not divided by the pure emitter's own fluorescence factor: in "
        << selfFluoresced
        << " rows the refinement's fits put the emitter's line above its own edge, so that the "
           "pure emitter fluoresces itself (fFactor up to "
        << fixed(largestPureF, 4)
        << "), and the refinement keeps that term in K as well.\n"
           "- `microquant`: the intensity that turns into a weight fraction is I ~ c S f / F (the fitted "
           "atomic "
           "weight, line weight, fluorescence yield and spectrometer efficiency are the same for specimen "
           "and pure "
           "emitter and cancel). The predicted k-ratio is C x (S / S_pure) x (f / f_pure) / F with S, f and "
           "F "
           "formed by the functions of a correction pass at the known composition, and F = 1 for the pure "
           "emitter. Its take-off angle is fixed at 25 degrees.\n"
           "- `microquant` lets only the measured line of each element fluoresce another. The matrix gets "
           "the "
           "first of its K and L lines that the beam excites and that lies from the emitter's edge to 5 keV "
           "above "
           "it, the line that would fluoresce the emitter; if neither does, the matrix does not fluoresce "
           "the "
           "emitter (F = 1).\n"
           "- XPP (`xpp-heinrich`, `xpp-xraylib`): the phi(rho z) model of Pouchou and Pichoir (1991) with "
           "Reed's characteristic fluorescence from the K and L lines of the matrix, the row's take-off "
           "angle, line and edge energies, yields, jump ratios and radiative rates from xraylib. The file's "
           "family and transition select the line: Ka (weighted), Kb, La1, Lb1, Ma1, Mb. The predicted "
           "k-ratio is C x Z x A x F with the factors of the specimen against the pure emitter, which does "
           "not fluoresce itself. `xpp-heinrich` takes Heinrich's 1986 formula with Pouchou and Pichoir's "
           "1991 values for the light-element lines and a few special pairs; `xpp-xraylib` takes xraylib's "
           "CS_Total.\n"
           "- Statistics: sample standard deviation; percentiles interpolated linearly between order "
           "statistics "
           "at position p (n - 1); worst rows ranked by |ratio - 1|.\n\n";
}

}  // namespace

// The page's image links and the script's output lines both take the name from here, so the links
// match the pictures.
std::string plotFileName(const std::string& family) { return "validation-" + family + ".png"; }

// The script reads its data under this name, so whoever saves the result of plotData must use it
// too. Correction and family together keep the files apart.
std::string plotDataFileName(Correction correction, const std::string& family) {
    return std::string(nameOf(correction)) + "-" + family + ".dat";
}

// Writes the introduction and then the sections; the order of the calls is the order on the page.
// The introduction quotes the database's name and its row count, which includes the rows that some
// correction skipped.
std::string validationReport(const std::vector<ValidatedRow>& rows, const std::string& databaseName) {
    std::ostringstream out;
    out << "# Validation on measured k-ratios\n\n"
           "How well do the matrix corrections of `zafquant` and `microquant`, and the XPP correction of "
           "`xquant` with each of its tables of mass absorption coefficients, predict measured k-ratios? The "
           "test "
           "set is `"
        << databaseName << "` (kept in `tests/data/kratios/`): " << rows.size()
        << " k-ratios of binaries of known composition, "
           "measured "
           "against the pure emitter and compiled by Pouchou and Pichoir. For each row each correction "
           "predicts "
           "the k-ratio at the known composition; the page shows predicted / measured.\n\n"
           "This page is written by `make validate` (target `xq_validation_report`, program in "
           "`validation/`); "
           "the test `ValidationFigures` in `tests/validation/` keeps its headline figures from "
           "drifting.\n\n";
    writeHeadline(out, rows);
    writeXppTargets(out, rows);
    writeCoverage(out, rows);
    writePlots(out, rows);
    writeWeaknesses(out, rows);
    writeWorstRows(out, rows);
    writeCompositionRecovery(out, rows);
    writeMethod(out, rows);
    return out.str();
}

// Gives one line per evaluated row of the family: overvoltage, ratio limited to the plotted range,
// and 1 where the limit changed it. The script tells ordinary points from triangles by that third
// column.
std::string plotData(const std::vector<ValidatedRow>& rows, Correction correction,
                     const std::string& family) {
    std::ostringstream out;
    out << "# " << nameOf(correction) << ", " << family << " lines: overvoltage, ratio (clipped), clipped\n";
    for (const ValidatedRow& row : rows) {
        const KRatioPrediction& p = row.prediction(correction);
        if (!p.evaluated || row.measured.family != family) continue;
        const float shown = std::clamp(p.ratio, plotRatioLow, plotRatioHigh);
        // The flag comes from comparing the limited with the original ratio, so a ratio lying
        // exactly on a limit is not marked.
        out << fixed(p.overvoltage, 4) << " " << fixed(shown, 5) << " " << (shown != p.ratio ? 1 : 0) << "\n";
    }
    return out.str();
}

// Writes one plot per line family, with up to two series per correction: points in range and
// points drawn at the border. The settings at the top apply to all the plots, and the directories
// go into quoted names as they are given.
std::string gnuplotScript(const std::vector<ValidatedRow>& rows, const std::string& dataDirectory,
                          const std::string& plotDirectory) {
    std::ostringstream out;
    out << "# Plots of the validation report: predicted / measured k-ratio against overvoltage.\n"
           "set terminal pngcairo size 900,560 font \"sans,11\"\n"
           "set logscale x\n"
           "set xrange [1:*]\n"
           "set xlabel \"overvoltage E0 / Ec\"\n"
           "set ylabel \"predicted / measured k-ratio\"\n"
        << "set yrange [" << fixed(plotRatioLow, 2) << ":" << fixed(plotRatioHigh, 2) << "]\n"
        << "set grid\n"
           "set key below horizontal\n"
           "set arrow from graph 0, first 1 to graph 1, first 1 nohead lc rgb \"black\"\n"
           "set arrow from graph 0, first 0.9 to graph 1, first 0.9 nohead dt 2 lc rgb \"gray40\"\n"
           "set arrow from graph 0, first 1.1 to graph 1, first 1.1 nohead dt 2 lc rgb \"gray40\"\n";
    // Filled circles and squares inside the range, open triangles at its border.
    const char* colour[] = {"#1f77b4", "#d62728", "#2ca02c", "#9467bd"};
    // Both arrays are indexed by the correction, so the entries must follow the order of the
    // enumeration.
    const char* inside[] = {"pt 7 ps 0.8", "pt 5 ps 0.7", "pt 9 ps 0.8", "pt 13 ps 0.8"};
    // A further correction without its own colour and symbol stops the build here instead of
    // reading past the arrays.
    static_assert(std::size(colour) == std::size(corrections) && std::size(inside) == std::size(corrections));
    for (const char* family : reportFamilies) {
        std::string title = std::string(family) + " lines";
        // The title names the corrections that have no rows for the family, so their absence from
        // the key is explained.
        for (const Correction c : corrections)
            if (familyStatistics(rows, c, family).count == 0)
                title += std::string(", no ") + nameOf(c) + " rows";
        out << "set output \"" << plotDirectory << "/" << plotFileName(family) << "\"\n"
            << "set title \"" << title << "\"\n";
        std::vector<std::string> series;
        for (const Correction c : corrections) {
            // Using the value as an index requires the enumeration to count from 0 without gaps.
            const auto k = static_cast<std::size_t>(c);
            // Counted in advance so that a series is written just when it has points; otherwise
            // the key would show a symbol that the plot does not contain.
            int inRange = 0, clipped = 0;
            for (const ValidatedRow& row : rows) {
                const KRatioPrediction& p = row.prediction(c);
                if (!p.evaluated || row.measured.family != family) continue;
                // The condition picks one of the two counters, and the increment applies to the
                // one picked.
                ++(p.ratio < plotRatioLow || p.ratio > plotRatioHigh ? clipped : inRange);
            }
            const std::string data = "\"" + dataDirectory + "/" + plotDataFileName(c, family) + "\"";
            // Both series read the same file. Gnuplot leaves out points whose value is NaN, so the
            // test of column 3 selects the unclipped ones here and the clipped ones below.
            if (inRange > 0)
                series.push_back(data + " using 1:($3 == 0 ? $2 : NaN) with points " + inside[k] +
                                 " lc rgb \"" + colour[k] + "\" title \"" + nameOf(c) + "\"");
            if (clipped > 0)
                series.push_back(data + " using 1:($3 == 1 ? $2 : NaN) with points pt 8 ps 1.2 lc rgb \"" +
                                 colour[k] + "\" title \"" + nameOf(c) + ", outside the range\"");
        }
        // The page links to a picture for every family, so an empty one still gets drawn, with a
        // label and a constant line. The label is removed afterwards, or the next plot would carry
        // it as well.
        if (series.empty()) {
            out << "set label 1 \"no rows\" at graph 0.5, graph 0.5 center\n"
                   "plot 1 notitle lc rgb \"black\"\nunset label 1\n";
            continue;
        }
        out << "plot ";
        // Gnuplot takes all series in a single plot command, separated by commas; the backslash
        // continues that command on the next line.
        for (std::size_t k = 0; k < series.size(); ++k) out << (k ? ", \\\n     " : "") << series[k];
        out << "\n";
    }
    // Closes the last picture, so that gnuplot finishes writing it.
    out << "unset output\n";
    return out.str();
}

}  // namespace xq
