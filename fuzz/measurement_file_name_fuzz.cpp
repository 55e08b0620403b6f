// Fuzz target: the base name typed at the first question. In a working directory holding a
// measurement file and work files left by an earlier run, preprocessing either refuses the
// name with an AnalysisError or cuts a measurement file that is not one of the work files
// (whose content it would overwrite). Names reaching outside the directory are not tried.
#include <cstdint>
#include <string>

#include "core/checked_math.h"
#include "core/measurement_file.h"
#include "support/require.h"
#include "support/scratch_directory.h"

namespace {

using namespace xq;

// A work file left behind holds this in each of its lines, so a cut of it is recognised.
const std::string leftoverMark = "LEFTOVER";

std::string leftoverWorkFile() {
    std::string text;
    for (int i = 0; i < headerRecordCount + 2; ++i) text += leftoverMark + " K          100\r\n";
    return text;
}

void prepareDirectory() {
    using xq::fuzz::writeScratchFile;
    static const std::string sample =
        "Sample\r\nOperator\r\nCurrent\r\nTime\r\nElement Line Intensity\r\nFE K         16890.70\r\n";
    writeScratchFile("sample.dat", sample);
    for (const char* workFile : workFileNames) writeScratchFile(workFile, leftoverWorkFile());
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string baseName(reinterpret_cast<const char*>(data), size);
    if (baseName.empty() || baseName.front() == '/' || baseName.find("..") != std::string::npos) return -1;
    prepareDirectory();
    MeasurementFile measurement;
    try {
        measurement = preprocess(xq::fuzz::scratchDirectory(), baseName);
    } catch (const AnalysisError&) {
        return 0;
    }
    for (const std::string& record : measurement.elementRecords)
        XQ_REQUIRE(record.find(leftoverMark) == std::string::npos,
                   "the name \"%s\" (%zu bytes) cut a work file as the measurement file", baseName.c_str(),
                   size);
    return 0;
}
