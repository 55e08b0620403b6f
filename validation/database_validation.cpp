#include "validation/database_validation.h"

#include "validation/microquant_prediction.h"
#include "validation/zafquant_prediction.h"

namespace xq {

const char* nameOf(Correction correction) {
    return correction == Correction::zafquant ? "zafquant" : "microquant";
}

std::vector<ValidatedRow> validateDatabase(const std::vector<MeasuredKRatio>& rows) {
    std::vector<ValidatedRow> validated;
    validated.reserve(rows.size());
    for (const MeasuredKRatio& row : rows)
        validated.push_back({row, zafquantPrediction(row), microquantPrediction(row)});
    return validated;
}

std::vector<float> ratiosOf(const std::vector<ValidatedRow>& rows, Correction correction,
                            const RowFilter& filter) {
    std::vector<float> ratios;
    for (const ValidatedRow& row : rows) {
        const KRatioPrediction& p = row.prediction(correction);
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
