// Cond.dat and spt.dat read from bytes in memory, value for value as the programs read the files.
#include "core/instrument_files.h"
#include "xquant/xquant.h"

namespace xq {

DetectorLayers readDetectorText(const std::string& label, const std::string& bytes) {
    return detectorLayersFromText(label, bytes);
}

AnalysisConditions readConditionsText(const std::string& label, const std::string& bytes, Method method) {
    return conditionsFromText(label, bytes, conditionFormsOf(method));
}

}  // namespace xq
