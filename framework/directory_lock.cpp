/*
 * Holds an exclusive flock on the directory's own descriptor from construction to destruction; a
 * second holder is refused at once instead of waiting.
 */
#include "framework/directory_lock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>

#include "core/checked_math.h"

namespace xq {

DirectoryLock::DirectoryLock(const std::filesystem::path& directory) {
    fd_ = ::open(directory.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd_ < 0) throw AnalysisError("Cannot open the working directory: " + std::string(std::strerror(errno)));
    if (::flock(fd_, LOCK_EX | LOCK_NB) != 0) {
        // Saved because close may change errno. The descriptor is closed by hand, since the
        // destructor does not run when a constructor throws.
        const int error = errno;
        ::close(fd_);
        fd_ = -1;
        if (error == EWOULDBLOCK)
            throw AnalysisError("Another analysis is running in this directory; a second run would mix its work "
                                "files with this one's. Wait until it ends, or work in another directory");
        throw AnalysisError("Cannot lock the working directory: " + std::string(std::strerror(error)));
    }
}

DirectoryLock::~DirectoryLock() {
    if (fd_ >= 0) ::close(fd_);
}

}  // namespace xq
