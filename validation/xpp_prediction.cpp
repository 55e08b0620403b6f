/*
 * Compares one database row with the XPP correction in both directions: from the known composition
 * to a k-ratio, and from the measured k-ratio back to a composition. Both paths parse the row into
 * a line and a matrix element, test the beam against the line's edge, and share one setup builder.
 * An AnalysisError does not leave either function; its message goes into the reason text of the
 * result.
 */
#include "validation/xpp_prediction.h"

#include "core/checked_math.h"
#include "xpp/xpp.h"

namespace xq {

namespace {

// The row's emitter line and matrix element; throws for a symbol outside the XPP elements.
struct XppRow {
    xpp::XrayLine line;
    int matrix = 0;
};

// The line is parsed from joined text: emitter Fe, family K and transition a would give Fe:Ka.
XppRow xppRowOf(const MeasuredKRatio& row) {
    return {xpp::parseXrayLine(row.emitterSymbol + ":" + row.family + row.transition),
            xpp::atomicNumberOf(row.matrixSymbol)};
}

xpp::QuantificationSetup setupOf(const MeasuredKRatio& row, const XppRow& xppRow, xpp::MacTable table,
                                 bool matrixByDifference) {
    xpp::QuantificationSetup setup;
    setup.lines = {{xppRow.line, {}}};
    setup.conditions = {row.beamEnergy, row.takeOffDeg};
    setup.options.macTable = table;
    // Stays unset for a prediction, where both fractions are given. A recovery has a k-ratio for
    // the emitter alone, so the matrix must take the remainder.
    if (matrixByDifference) setup.options.byDifference = xppRow.matrix;
    return setup;
}

}  // namespace

KRatioPrediction xppPrediction(const MeasuredKRatio& row, xpp::MacTable table) {
    try {
        const XppRow xppRow = xppRowOf(row);
        const double edge = xpp::ionisationEdge(xppRow.line);
        // The negated comparison also skips a NaN energy, and a beam exactly at the edge.
        if (!(row.beamEnergy > edge)) return skippedPrediction(lineNotExcited);
        const xpp::Material specimen{{xppRow.line.atomicNumber, row.emitterFraction},
                                     {xppRow.matrix, 1.0 - static_cast<double>(row.emitterFraction)}};
        // The setup lists a single line, so entry 0 is the emitter's.
        const xpp::LinePrediction k = xpp::predictKRatios(setupOf(row, xppRow, table, false), specimen)[0];
        const std::string where = "the XPP k-ratio of " + xpp::nameOf(xppRow.line);
        KRatioPrediction prediction;
        prediction.evaluated = true;
        prediction.kRatio = k.kRatio;
        // Predicted over measured: 0.52 against 0.50 gives 1.04, so a value above 1 means XPP
        // predicts too much.
        prediction.ratio = storeFloat(checkedDivide(k.kRatio, row.measuredKRatio, where), where);
        prediction.zFactor = k.zFactor;
        prediction.aFactor = k.aFactor;
        prediction.fFactor = k.fFactor;
        prediction.overvoltage = storeFloat(row.beamEnergy / edge, where);
        prediction.lineEnergy = storeFloat(xpp::lineEnergy(xppRow.line), where);
        return prediction;
    } catch (const AnalysisError& error) {
        return skippedPrediction(std::string("refused by xpp: ") + error.what());
    }
}

CompositionRecovery xppCompositionRecovery(const MeasuredKRatio& row, xpp::MacTable table) {
    CompositionRecovery recovery;
    try {
        const XppRow xppRow = xppRowOf(row);
        if (!(row.beamEnergy > xpp::ionisationEdge(xppRow.line))) {
            recovery.skipReason = lineNotExcited;
            return recovery;
        }
        const double k[] = {row.measuredKRatio};
        const xpp::QuantificationResult result = xpp::quantifyKRatios(setupOf(row, xppRow, table, true), k);
        const std::string where = "the recovered fraction of " + xpp::nameOf(xppRow.line);
        recovery.evaluated = true;
        recovery.massFraction = result.elements[0].massFraction;
        recovery.ratio = storeFloat(checkedDivide(recovery.massFraction, row.emitterFraction, where), where);
    } catch (const AnalysisError& error) {
        recovery.skipReason = std::string("refused by xpp: ") + error.what();
    }
    return recovery;
}

}  // namespace xq
