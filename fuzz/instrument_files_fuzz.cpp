// Fuzz target: spt.dat and Cond.dat of any bytes (the same bytes as both), read in each
// program's forms. Every read ends with finite values or an AnalysisError, and leaves the
// files as they were.
#include <cmath>
#include <cstdint>
#include <string>

#include "core/checked_math.h"
#include "core/file_access.h"
#include "core/instrument_files.h"
#include "support/programs.h"
#include "support/require.h"
#include "support/scratch_directory.h"

namespace {

using namespace xq;

// The name goes into the failure message, which otherwise could not tell which field was not
// finite.
void requireFinite(float value, const char* name) {
    XQ_REQUIRE(std::isfinite(value), "%s = %g", name, static_cast<double>(value));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace xq::fuzz;
    // Built from pointer and size, because the input has no terminating zero and may hold zero
    // bytes inside.
    const std::string bytes(reinterpret_cast<const char*>(data), size);
    const auto& directory = scratchDirectory();
    writeScratchFile("spt.dat", bytes);
    writeScratchFile("Cond.dat", bytes);

    // A refusal ends only this block, and the condition reads below still run. An exception of
    // another type is not caught and counts as a finding.
    try {
        const DetectorLayers layers = readDetectorLayers(directory);
        requireFinite(layers.windowThickness, "windowThickness");
        requireFinite(layers.goldLayerThickness, "goldLayerThickness");
        requireFinite(layers.deadLayerThickness, "deadLayerThickness");
        requireFinite(layers.crystalThickness, "crystalThickness");
    } catch (const AnalysisError&) {
    }
    for (const Program program : allPrograms) {
        // The try stands inside the loop so that bytes refused in one program's forms are still
        // read in those of the others.
        try {
            const AnalysisConditions c = readConditions(directory, readerSettingsOf(program).method->conditionForms);
            requireFinite(c.voltageKv, "voltageKv");
            requireFinite(c.voltageVolts, "voltageVolts");
            requireFinite(c.tiltDeg, "tiltDeg");
            requireFinite(c.tiltRad, "tiltRad");
            requireFinite(c.takeOffDeg, "takeOffDeg");
            requireFinite(c.takeOffRad, "takeOffRad");
            requireFinite(c.spareCondValue, "spareCondValue");
        } catch (const AnalysisError&) {
        }
    }
    // Compared after all the reads, refused ones included, so a reader that writes to its file is
    // noticed even when it ends with an AnalysisError.
    XQ_REQUIRE(readWholeFile(directory / "spt.dat", "spt.dat") == bytes, "spt.dat was changed");
    XQ_REQUIRE(readWholeFile(directory / "Cond.dat", "Cond.dat") == bytes, "Cond.dat was changed");
    return 0;
}
