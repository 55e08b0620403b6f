// Every correction's predictions for every row of the k-ratio database, and their distributions.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "validation/kratio_database.h"
#include "validation/kratio_prediction.h"
#include "validation/ratio_statistics.h"
#include "validation/xpp_prediction.h"

namespace xq {

/// The legacy corrections of zafquant and microquant, and XPP with each of its tables of mass
/// absorption coefficients.
enum class Correction { zafquant, microquant, xppHeinrich, xppXraylib };

inline constexpr Correction corrections[] = {Correction::zafquant, Correction::microquant,
                                             Correction::xppHeinrich, Correction::xppXraylib};
inline constexpr Correction xppCorrections[] = {Correction::xppHeinrich, Correction::xppXraylib};

/// "zafquant", "microquant", "xpp-heinrich" or "xpp-xraylib".
const char* nameOf(Correction correction);

struct ValidatedRow {
    MeasuredKRatio measured;
    KRatioPrediction zafquant;
    KRatioPrediction microquant;
    KRatioPrediction xppHeinrich;
    KRatioPrediction xppXraylib;
    CompositionRecovery xppHeinrichComposition;  ///< the emitter's fraction, the matrix by difference
    CompositionRecovery xppXraylibComposition;

    const KRatioPrediction& prediction(Correction correction) const {
        switch (correction) {
            case Correction::zafquant: return zafquant;
            case Correction::microquant: return microquant;
            case Correction::xppHeinrich: return xppHeinrich;
            case Correction::xppXraylib: return xppXraylib;
        }
        return zafquant;
    }
    /// The recovered composition of an XPP correction; nothing is evaluated for the legacy ones.
    const CompositionRecovery& composition(Correction correction) const {
        static const CompositionRecovery none;
        if (correction == Correction::xppHeinrich) return xppHeinrichComposition;
        if (correction == Correction::xppXraylib) return xppXraylibComposition;
        return none;
    }
};

/// Every correction's prediction for every row, in file order.
std::vector<ValidatedRow> validateDatabase(const std::vector<MeasuredKRatio>& rows);

using RowFilter = std::function<bool(const ValidatedRow&, const KRatioPrediction&)>;

/// Ratios of the rows the correction evaluated and the filter accepts, in file order.
std::vector<float> ratiosOf(const std::vector<ValidatedRow>& rows, Correction correction,
                            const RowFilter& filter);

/// Statistics of the correction's ratios for one line family ("K", "L", "M"), or all with "".
RatioStatistics familyStatistics(const std::vector<ValidatedRow>& rows, Correction correction,
                                 const std::string& family);

}  // namespace xq
