/*
 * Passes the thin-film computation through to xquant, either as peak ratios alone or as a checked,
 * complete result.
 */
#include "xquant/thinfilm_method.h"

#include "framework/result_table.h"
#include "thinfilm/quantification.h"

namespace xq {

PerElement thinfilmPeakRatios(const ElementTable& table, const AnalysisConditions& conditions,
                                 const DetectorLayers& layers) {
    return thinfilm::thinFilmTablesOf(table, conditions, layers).peakRatio;
}

MethodResult thinfilmResult(const ElementTable& table, const AnalysisConditions& conditions,
                            const DetectorLayers& layers) {
    // Runs first, so that refused input never reaches quantify.
    thinfilm::checkInput(table, conditions);
    MethodResult result;
    result.rows = thinfilm::quantify(table, conditions, layers);
    // Needs the rows already filled by quantify.
    deriveShares(table, result.rows);
    return result;
}

}  // namespace xq
