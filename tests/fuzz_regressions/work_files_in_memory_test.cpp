// The measurement file cut in memory and identified from the work-file lines must give the
// element table that the program reads back from the work files on disk. A field that starts
// with blanks or a double quote reads back from its work file by the record rule (blanks
// skipped, a quoted record unquoted), so the lines must be read back as records in memory too
// (found by fuzz/work_files_in_memory_fuzz).
#include <gtest/gtest.h>

#include <string>

#include "framework/element_table.h"
#include "core/measurement_file.h"
#include "xquant/xquant.h"
#include "support/temp_dir.h"

namespace xq {
namespace {

const std::string header = "h1\r\nh2\r\nh3\r\nh4\r\nh5\r\n";
const ElementTableForm zafquantForm{.lineCodes = {1, 2, 3}, .upperCase = false};

ElementTable tableOnDisk(const std::string& bytes) {
    const testing::TempDir dir;
    dir.write("sample.dat", bytes);
    const MeasurementFile measurement = preprocess(dir.path(), "sample");
    return readElementTable(dir.path(), countEntries(dir.path() / workFileNames[1]), zafquantForm,
                            measurement);
}

ElementTable tableInMemory(const std::string& bytes) {
    MeasurementFile measurement;
    const WorkFileLines lines = cutMeasurementFile("sample.dat", bytes, measurement);
    return elementTableFromWorkFiles(lines, zafquantForm, measurement);
}

// cps.dat holds `         "1000"`: read back on disk it is the record 1000; in memory the field
// starts with the quote, holds no number and reads as 0.
TEST(WorkFilesInMemory, QuotedIntensityReadsAsOnDisk) {
    const std::string bytes = header + "FE K           \"1000\"\r\n";
    ASSERT_EQ(tableOnDisk(bytes)[1].intensity, 1000.0f);
    EXPECT_EQ(tableInMemory(bytes)[1].intensity, 1000.0f);
}

// line.dat holds ` K `: read back on disk it is "K " (its leading blank skipped).
TEST(WorkFilesInMemory, LineFieldWithLeadingBlankReadsAsOnDisk) {
    const std::string bytes = header + "FE  K            1000\r\n";
    ASSERT_EQ(tableOnDisk(bytes)[1].lineName, "K ");
    EXPECT_EQ(tableInMemory(bytes)[1].lineName, "K ");
}

// The sixth record opens with a byte-order mark and a double quote, then blank lines run past the
// lines the programs read. The mark hides the quote from the first reading; at the start of
// data.dat it is skipped, and the quote opens a record over the blank lines. The programs read
// only the leading lines of the file; the table cut in memory from the whole bytes took in more
// (3 entries against 2 on disk), as did `xquant zafquant --model xpp`, which read the whole file.
TEST(WorkFilesInMemory, ARecordRunningPastTheLinesReadReadsAsOnDisk) {
    const std::string bytes("\n\rr\n\r6\n\xef\xbb\xbf\"\n\r\r\r\r\r\r\r\r\r\r\r\r\r\r\r\r3\"i", 31);
    const ElementTable disk = tableOnDisk(bytes);
    const ElementTable memory = tableInMemory(bytes);
    ASSERT_EQ(memory.elementCount, disk.elementCount);
    for (int i = 1; i <= disk.elementCount; ++i) {
        EXPECT_EQ(memory[i].symbol, disk[i].symbol) << "entry " << i;
        EXPECT_EQ(memory[i].lineName, disk[i].lineName) << "entry " << i;
    }
    // The library's file route reads what the program reads.
    const testing::TempDir dir;
    dir.write("sample.dat", bytes);
    MeasurementFile measurement;
    EXPECT_EQ(readMeasurementFile(dir.path() / "sample.dat", "sample.dat", Method::zafquant, measurement).elementCount,
              disk.elementCount);
}

}  // namespace
}  // namespace xq
