// Fuzz target: a measurement file of any bytes, preprocessed into the work files on disk and
// read back into each program's element table, then put to the programs' refusals, as the run
// sequence does. Every step ends with a result or an AnalysisError; the measurement file is
// left as it was, there is one elem.dat entry per element line, and every entry is identified
// as a known element and line or as none.
#include <cmath>
#include <cstdint>
#include <string>

#include "core/checked_math.h"
#include "framework/element_table.h"
#include "core/file_access.h"
#include "core/measurement_file.h"
#include "framework/run.h"
#include "support/programs.h"
#include "support/require.h"
#include "support/scratch_directory.h"

namespace {

using namespace xq;
using namespace xq::fuzz;

void checkTable(const ElementTable& table, int elementCount, const LineCodes& codes) {
    XQ_REQUIRE(table.elementCount == elementCount, "table of %d entries for %d element lines",
               table.elementCount, elementCount);
    for (int i = 1; i <= table.elementCount; ++i) {
        const ElementEntry& entry = table[i];
        XQ_REQUIRE(
            entry.atomicNumber == 0 || lookUpSymbol(entry.symbol) == static_cast<int>(entry.atomicNumber),
            "entry %d: Z %g for \"%s\"", i, static_cast<double>(entry.atomicNumber), entry.symbol.c_str());
        XQ_REQUIRE(entry.lineCode == 0 || entry.lineCode == codes.k || entry.lineCode == codes.l ||
                       entry.lineCode == codes.m,
                   "entry %d: line code %g", i, static_cast<double>(entry.lineCode));
        XQ_REQUIRE(std::isfinite(entry.intensity), "entry %d: intensity %g", i,
                   static_cast<double>(entry.intensity));
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string bytes(reinterpret_cast<const char*>(data), size);
    const auto& directory = scratchDirectory();
    writeScratchFile("sample.dat", bytes);

    MeasurementFile measurement;
    try {
        measurement = preprocess(directory, "sample");
    } catch (const AnalysisError&) {
        return 0;
    }
    XQ_REQUIRE(readWholeFile(directory / "sample.dat", "sample.dat") == bytes,
               "the measurement file was changed");
    const int elementCount = countEntries(directory / workFileNames[1]);
    XQ_REQUIRE(static_cast<std::size_t>(elementCount) == measurement.elementRecords.size(),
               "elem.dat holds %d entries for %zu element lines", elementCount,
               measurement.elementRecords.size());

    // Conditions under which every program accepts the example files.
    const AnalysisConditions conditions{
        .voltageKv = 20, .voltageVolts = 20000, .takeOffDeg = 40, .takeOffRad = 40 * 0.0174533f};
    const DetectorLayers layers{0.0008f, 0.000002f, 0.00001f, 0.3f};
    // zafquant and semiquant read their tables alike.
    for (const Program program : {Program::zafquant, Program::microquant, Program::thinfilm}) {
        const ProgramSettings settings = readerSettingsOf(program);
        ElementTable table;
        try {
            table = readElementTable(directory, elementCount, settings.method->tableForm, measurement);
        } catch (const AnalysisError&) {
            continue;
        }
        checkTable(table, elementCount, settings.method->tableForm.lineCodes);
        const std::optional<Spectrometer> spectrometer =
            settings.asksSpectrometer ? std::optional(Spectrometer::energyDispersive) : std::nullopt;
        try {
            refuseUnusableInput(settings, measurement, {table, conditions, layers, spectrometer});
        } catch (const AnalysisError&) {
        }
    }
    deleteWorkFiles(directory);
    return 0;
}
