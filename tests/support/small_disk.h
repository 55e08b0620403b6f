// A small tmpfs mounted in a scratch directory, for a full or read-only disk (needs root: a test
// skips when it is not mounted).
#pragma once

#include <sys/mount.h>

#include <filesystem>

namespace xq::testing {

class SmallDisk {
public:
    SmallDisk(const std::filesystem::path& at, const char* options) : at_(at) {
        std::filesystem::create_directory(at_);
        mounted_ = ::mount("tmpfs", at_.c_str(), "tmpfs", 0, options) == 0;
    }
    ~SmallDisk() {
        if (mounted_) ::umount2(at_.c_str(), MNT_DETACH);
    }
    SmallDisk(const SmallDisk&) = delete;
    SmallDisk& operator=(const SmallDisk&) = delete;
    bool mounted() const { return mounted_; }

private:
    std::filesystem::path at_;
    bool mounted_ = false;
};

}  // namespace xq::testing
