#include "xquant/thinfilm_method.h"

#include "framework/result_table.h"
#include "thinfilm/quantification.h"

namespace xq {

ElementValues thinfilmPeakRatios(const ElementTable& table, const AnalysisConditions& conditions,
                                 const DetectorLayers& layers) {
    return thinFilmTablesOf(table, conditions, layers).peakRatio;
}

MethodResult thinfilmResult(const ElementTable& table, const AnalysisConditions& conditions,
                            const DetectorLayers& layers) {
    checkThinfilmInput(table, conditions);
    MethodResult result;
    result.rows = thinFilmQuantify(table, conditions, layers);
    deriveShares(table, result.rows);
    return result;
}

}  // namespace xq
