/*
 * Runs the zafquant, microquant and two XPP corrections over measured k-ratios and reduces their
 * predicted-over-measured ratios to statistics. validateDatabase does the calculation once per
 * row; ratiosOf and familyStatistics then only select from its result, so another family or
 * correction needs no new prediction.
 */
#include "validation/database_validation.h"

#include "validation/microquant_prediction.h"
#include "validation/xpp_prediction.h"
#include "validation/zafquant_prediction.h"

namespace xq {

const char* nameOf(Correction correction) {
    switch (correction) {
        case Correction::zafquant: return "zafquant";
        case Correction::microquant: return "microquant";
        case Correction::xppHeinrich: return "xpp-heinrich";
        case Correction::xppXraylib: return "xpp-xraylib";
    }
    return "zafquant";
}

std::vector<ValidatedRow> validateDatabase(const std::vector<MeasuredKRatio>& rows) {
    std::vector<ValidatedRow> validated;
    validated.reserve(rows.size());
    // The values are matched to the members of ValidatedRow by position. The four predictions
    // share one type, so a changed order would still compile and credit one correction with
    // another's results.
    for (const MeasuredKRatio& row : rows)
        validated.push_back({row, zafquantPrediction(row), microquantPrediction(row),
                             xppPrediction(row, xpp::MacTable::heinrich), xppPrediction(row, xpp::MacTable::xraylib),
                             xppCompositionRecovery(row, xpp::MacTable::heinrich),
                             xppCompositionRecovery(row, xpp::MacTable::xraylib)});
    return validated;
}

std::vector<float> ratiosOf(const std::vector<ValidatedRow>& rows, Correction correction,
                            const RowFilter& filter) {
    std::vector<float> ratios;
    for (const ValidatedRow& row : rows) {
        const KRatioPrediction& p = row.prediction(correction);
        // A skipped row holds the default ratio 0, which would distort the distribution, so it is
        // dropped before the filter is asked.
        if (p.evaluated && filter(row, p)) ratios.push_back(p.ratio);
    }
    return ratios;
}

RatioStatistics familyStatistics(const std::vector<ValidatedRow>& rows, Correction correction,
                                 const std::string& family) {
    return ratioStatistics(
        ratiosOf(rows, correction, [&family](const ValidatedRow& row, const KRatioPrediction&) {
            return family.empty() || row.measured.family == family;
        }));
}

}  // namespace xq
