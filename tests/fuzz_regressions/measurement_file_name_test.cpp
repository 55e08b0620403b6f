// A typed base name holding a NUL byte (Ctrl-@ at the keyboard) names one file and opens another:
// the system ends the path at the NUL, so "data.dat" NUL ... opens the work file data.dat while
// the refusal of work-file names compares the whole name and lets it pass; preprocessing then
// cuts the work file and overwrites it. A name such as "/dev/zero" NUL opens a device that never
// ends. Such a name must be refused.
// (Found by fuzz/measurement_file_name_fuzz.)
#include <gtest/gtest.h>

#include <string>

#include "core/checked_math.h"
#include "core/measurement_file.h"
#include "support/temp_dir.h"

namespace xq {
namespace {

TEST(MeasurementFileName, NameHoldingNulByteIsRefused) {
    const std::string leftover = "LEFTOVER K          100\r\n";
    const std::string cases[] = {
        std::string("data.dat\0", 9),
        std::string("cps.dat\0\0\0\x0e\xef\xef\x74", 14),  // the input fuzzing found
        std::string("/dev/null\0", 10),
    };
    for (const std::string& baseName : cases) {
        const testing::TempDir dir;
        for (const char* workFile : workFileNames) dir.write(workFile, leftover);
        EXPECT_THROW(preprocess(dir.path(), baseName), AnalysisError) << baseName.c_str();
        for (const char* workFile : workFileNames) EXPECT_EQ(dir.read(workFile), leftover) << workFile;
    }
}

}  // namespace
}  // namespace xq
