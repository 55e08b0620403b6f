/*
 * Keeps one scratch directory per process and writes files into it. The directory is made by the
 * first call that asks for it, and a failure to make it or to write a file aborts the process.
 */
#include "support/scratch_directory.h"

#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <system_error>
#include <vector>

namespace xq::fuzz {

namespace fs = std::filesystem;

namespace {

fs::path makeScratchDirectory() {
    // With an error code, is_directory answers false instead of throwing where /dev/shm cannot be
    // examined.
    std::error_code error;
    const char* chosen = std::getenv("XQ_FUZZ_SCRATCH");
    const fs::path base = chosen != nullptr && *chosen != '\0'  ? fs::path(chosen)
                          : fs::is_directory("/dev/shm", error) ? fs::path("/dev/shm")
                                                                : fs::temp_directory_path();
    std::string pattern = (base / "xq-fuzz-XXXXXX").string();
    // mkdtemp replaces the six X characters in place, so it needs a writable buffer with a closing
    // zero.
    std::vector<char> buffer(pattern.begin(), pattern.end());
    buffer.push_back('\0');
    if (::mkdtemp(buffer.data()) == nullptr) {
        std::perror("cannot make the fuzzing scratch directory");
        std::abort();
    }
    return fs::path(buffer.data());
}

struct ScratchDirectory {
    fs::path path = makeScratchDirectory();
    ~ScratchDirectory() {
        // The error code keeps a failed removal from throwing out of the destructor.
        std::error_code ignored;
        fs::remove_all(path, ignored);
    }
};

}  // namespace

const fs::path& scratchDirectory() {
    static const ScratchDirectory directory;
    return directory.path;
}

void writeScratchFile(const std::string& name, const std::string& bytes) {
    std::ofstream out(scratchDirectory() / name, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    if (!out) {
        std::perror("cannot write a file of the fuzzing scratch directory");
        std::abort();
    }
}

}  // namespace xq::fuzz
