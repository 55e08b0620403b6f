// Fuzz target: the measurement file cut in memory and identified from the work-file lines
// (elementTableFromWorkFiles, as the batch library reads it) gives the element table that the
// work files on disk give when read back, or both fail with an AnalysisError.
#include <cstdint>
#include <optional>
#include <string>

#include "core/checked_math.h"
#include "framework/element_table.h"
#include "core/measurement_file.h"
#include "support/programs.h"
#include "support/require.h"
#include "support/scratch_directory.h"

namespace {

using namespace xq;

// Turns an AnalysisError into an empty result, so that failure on both sides can be compared as
// agreement. Other exceptions pass through.
template <typename Read>
std::optional<ElementTable> tableOrNone(Read read) {
    try {
        return read();
    } catch (const AnalysisError&) {
        return std::nullopt;
    }
}

// The counts are compared first, so the loop below only visits entries that both tables have.
// Entries are numbered from 1.
void requireSameEntries(const ElementTable& disk, const ElementTable& memory) {
    XQ_REQUIRE(disk.elementCount == memory.elementCount, "%d entries on disk, %d in memory",
               disk.elementCount, memory.elementCount);
    for (int i = 1; i <= disk.elementCount; ++i) {
        const ElementEntry& d = disk[i];
        const ElementEntry& m = memory[i];
        XQ_REQUIRE(d.symbol == m.symbol, "entry %d: symbol \"%s\" on disk, \"%s\" in memory", i,
                   d.symbol.c_str(), m.symbol.c_str());
        XQ_REQUIRE(d.lineName == m.lineName, "entry %d: line \"%s\" on disk, \"%s\" in memory", i,
                   d.lineName.c_str(), m.lineName.c_str());
        XQ_REQUIRE(d.atomicNumber == m.atomicNumber && d.lineCode == m.lineCode,
                   "entry %d: identified differently", i);
        // Intensities must be equal exactly, with no tolerance for rounding.
        XQ_REQUIRE(d.intensity == m.intensity, "entry %d: intensity %g on disk, %g in memory", i,
                   static_cast<double>(d.intensity), static_cast<double>(m.intensity));
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace xq::fuzz;
    const std::string bytes(reinterpret_cast<const char*>(data), size);
    const auto& directory = scratchDirectory();
    writeScratchFile("sample.dat", bytes);

    MeasurementFile onDisk;
    // Bytes the disk route refuses to cut end the run here, before the memory route is tried.
    try {
        onDisk = preprocess(directory, "sample");
    } catch (const AnalysisError&) {
        return 0;
    }
    MeasurementFile inMemory;
    // This call stands outside any try block: once the disk route has accepted the bytes, an
    // AnalysisError from the memory cut escapes the target and counts as a finding.
    const WorkFileLines lines = cutMeasurementFile("sample.dat", bytes, inMemory);
    // The count is taken once from the work files and serves all four programs.
    const int diskCount = countEntries(directory / workFileNames[1]);

    // The cut is shared, but each program reads the table in its own form, so agreement is checked
    // separately for each.
    for (const Program program : allPrograms) {
        const ElementTableForm form = readerSettingsOf(program).method->tableForm;
        const auto disk = tableOrNone([&] { return readElementTable(directory, diskCount, form, onDisk); });
        const auto memory = tableOrNone([&] { return elementTableFromWorkFiles(lines, form, inMemory); });
        XQ_REQUIRE(disk.has_value() == memory.has_value(), "%s: the table %s on disk and %s in memory",
                   readerSettingsOf(program).programName, disk ? "is read" : "fails",
                   memory ? "is read" : "fails");
        // The check above has shown that both tables exist or neither does, so testing `disk` also
        // covers the access to `memory`.
        if (disk) requireSameEntries(*disk, *memory);
    }
    // The scratch directory is shared by the runs of a process, so this input's work files are
    // taken out after the last comparison.
    deleteWorkFiles(directory);
    return 0;
}
