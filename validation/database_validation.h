// Both corrections' predictions for every row of the k-ratio database, and their distributions.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "validation/kratio_database.h"
#include "validation/kratio_prediction.h"
#include "validation/ratio_statistics.h"

namespace xq {

enum class Correction { zafquant, microquant };

inline constexpr Correction corrections[] = {Correction::zafquant, Correction::microquant};

/// "zafquant" or "microquant".
const char* nameOf(Correction correction);

struct ValidatedRow {
    MeasuredKRatio measured;
    KRatioPrediction zafquant;
    KRatioPrediction microquant;

    const KRatioPrediction& prediction(Correction correction) const {
        return correction == Correction::zafquant ? zafquant : microquant;
    }
};

/// Both predictions for every row, in file order.
std::vector<ValidatedRow> validateDatabase(const std::vector<MeasuredKRatio>& rows);

using RowFilter = std::function<bool(const ValidatedRow&, const KRatioPrediction&)>;

/// Ratios of the rows the correction evaluated and the filter accepts, in file order.
std::vector<float> ratiosOf(const std::vector<ValidatedRow>& rows, Correction correction,
                            const RowFilter& filter);

/// Statistics of the correction's ratios for one line family ("K", "L", "M"), or all with "".
RatioStatistics familyStatistics(const std::vector<ValidatedRow>& rows, Correction correction,
                                 const std::string& family);

}  // namespace xq
