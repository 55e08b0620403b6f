/*
 * Checks that a DirectoryLock shuts out a second one on the same directory while it lives.
 */
#include "framework/directory_lock.h"

#include <gtest/gtest.h>

#include "core/checked_math.h"
#include "support/temp_dir.h"

namespace xq {
namespace {

TEST(DirectoryLock, OneRunAtATimeInADirectory) {
    testing::TempDir dir;
    {
        const DirectoryLock first(dir.path());
        EXPECT_THROW(DirectoryLock second(dir.path()), AnalysisError);
        testing::TempDir other;
        EXPECT_NO_THROW(DirectoryLock elsewhere(other.path()));
    }
    EXPECT_NO_THROW(DirectoryLock again(dir.path())) << "released when the run ends";
    // The lock named again lives only inside the macro's statement, so it is gone before this
    // look.
    EXPECT_TRUE(std::filesystem::is_empty(dir.path())) << "no lock file is left";
}

}  // namespace
}  // namespace xq
