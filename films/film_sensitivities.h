// The sensitivities of a film's lines (film_quantification.h) from the sources an analyst has:
// measured thin standards, a table of k-factors, or physics (computed_sensitivities.h); and the
// k-factors and zeta factors they amount to.
//
// A k-factor k(A) relative to a reference line B is the factor of the ratio equation
// C(A) / C(B) = k(A) I(A) / I(B), so k(A) = S(B) / S(A). A zeta factor is
// zeta(A) = C(A) rho t D / I(A) = 1 / S(A), in g/cm2 per count per unit dose (nA s).
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "films/film_quantification.h"

namespace xq::films {

// ---- k-factor tables ----

/// One k-factor of a table.
struct KFactorEntry {
    FilmLine line;
    double k = 0;
};

/// k-factors as vendors and papers print them, relative to one reference line.
struct KFactorTable {
    std::string label;  ///< the file, for messages
    FilmLine reference;
    std::vector<KFactorEntry> entries;
};

/// A k-factor file. Lines hold items separated by blanks, tabs or commas; '#' starts a comment.
/// The first item line names the reference: "reference SI K" (the family may be left out: K);
/// every other item line is "SYMBOL LINE K" ("FE K 1.52", "PT L 3.1"), symbols in any case, the
/// line a family letter K, L or M (a trailing alpha "KA", "LA", "MA" is the same), k above 0.
/// The reference's own k is 1 and may be listed as such. Anything else is refused with an
/// AnalysisError naming the file and line.
KFactorTable readKFactorFile(std::string_view text, const std::string& label);

/// The sensitivities of `lines` on the table's scale (S(A) = 1 / k(A), the reference's 1). A line
/// the table does not hold is an AnalysisError naming it and the file.
std::vector<Measured> sensitivitiesFromKFactors(const std::vector<FilmLine>& lines, const KFactorTable& table);

// ---- measured thin standards ----

/// What one standard spectrum shows of one analysed line.
struct StandardObservation {
    std::size_t line = 0;                  ///< index into the analysed lines
    std::string standard;                  ///< the standard's spectrum: observations of one share its rho t
    Measured counts;                       ///< net counts of the line in the standard
    double massFraction = 0;               ///< of the line's element in the standard
    double dose = 1;                       ///< the standard's dose (nA s)
    std::optional<double> massThickness;   ///< the standard's rho t (g/cm2), when known
    double absorption = 1;                 ///< the line's absorption factor in the standard
};

/// The sensitivities from the standards: log S(line) + log rho t(standard) fitted to the
/// observed log(counts / (dose x C x A)) by weighted least squares (weights from the counting
/// statistics), each standard's rho t known or fitted. With no rho t known the scale is set by
/// `reference` (S = 1): the ratio method's k-factors. A line no standard shows, or one not tied
/// to the reference through the standards (a standard holding it and another tied line, or a
/// known rho t), is an AnalysisError naming it. The sigmas come from the fit's covariance.
std::vector<Measured> sensitivitiesFromStandards(const std::vector<FilmLine>& lines,
                                                 const std::vector<StandardObservation>& observations,
                                                 std::size_t reference);

// ---- what they amount to ----

/// k(A) = S(reference) / S(A), with the sigma of S(A).
std::vector<Measured> kFactorsOf(const std::vector<Measured>& sensitivities, std::size_t reference);

/// zeta(A) = 1 / S(A) (g/cm2 per count per nA s).
std::vector<Measured> zetaFactorsOf(const std::vector<Measured>& sensitivities);

}  // namespace xq::films
