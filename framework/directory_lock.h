// One analysis at a time in a working directory: two runs there would mix each other's
// work files and print wrong results without a word.
#pragma once

#include <filesystem>

namespace xq {

/// An exclusive lock on the working directory itself, held while the object lives and
/// released by the system however the process ends; it leaves no file behind.
class DirectoryLock {
public:
    /// Takes the lock, or refuses with a message saying why when another run holds it.
    explicit DirectoryLock(const std::filesystem::path& directory);
    ~DirectoryLock();
    DirectoryLock(const DirectoryLock&) = delete;
    DirectoryLock& operator=(const DirectoryLock&) = delete;

private:
    int fd_ = -1;
};

}  // namespace xq
