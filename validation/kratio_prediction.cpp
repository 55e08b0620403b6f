/*
 * Builds the two things the predictions start from or end in early: an element entry identified
 * from a database symbol, and a prediction that carries only the reason it was skipped.
 */
#include "validation/kratio_prediction.h"

#include <cctype>

#include "framework/element_table.h"

namespace xq {

KRatioPrediction skippedPrediction(const std::string& reason) {
    KRatioPrediction prediction;
    prediction.skipReason = reason;
    return prediction;
}

ElementEntry identifiedEntry(const std::string& symbol, const std::string& lineText, float lineCode) {
    ElementEntry entry;
    for (const char c : symbol)
        entry.symbol += static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    entry.atomicNumber = static_cast<float>(lookUpSymbol(entry.symbol));
    entry.lineName = lineText;
    entry.lineCode = lineCode;
    return entry;
}

std::string lineTextOf(const std::string& family) { return family + "  "; }

}  // namespace xq
