// microquant's corrections applied to k-ratios measured against pure-element standards.
#pragma once

#include "core/records.h"
#include "microquant/eds_wds.h"
#include "microquant/iteration.h"

namespace xq::microquant {

/// The weight fractions of measured k-ratios (the entries' intensities) and the factors of the
/// last pass.
struct KRatioQuantification {
    PerElement kRatio{};
    PerElement weightFraction{};  ///< not forced to add up to 1: their total is the analytical total
    CorrectionPass lastPass;      ///< the specimen's pass that gave them
    int passCount = 0;
};

/// Each weight fraction is its k-ratio times the ratio of the pure element's factors to the
/// specimen's, repeated until no fraction changes by more than convergenceLimit. Refuses what
/// checkInput refuses.
KRatioQuantification quantifyFromKRatios(const ElementTable& table, const AnalysisConditions& conditions,
                                         Spectrometer spectrometer);

}  // namespace xq::microquant
