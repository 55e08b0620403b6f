// Output files written under a temporary name and renamed over their target.
#include "core/output_file.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>

#include "core/checked_math.h"

namespace xq {

namespace fs = std::filesystem;

namespace {

// Partial output files are removed when a signal ends the run, so that an interrupted run leaves
// nothing behind; the handler is set only where the signal would otherwise end the process at once.
constexpr std::size_t partialSlots = 16;
std::atomic<const char*> partialNames[partialSlots];

void removePartialFiles(int signal) {
    for (std::atomic<const char*>& slot : partialNames)
        if (const char* name = slot.load()) ::unlink(name);
    ::signal(signal, SIG_DFL);
    ::raise(signal);
}

int registerPartialFile(const char* name) {
    static const bool installed = [] {
        for (const int signal : {SIGINT, SIGTERM, SIGHUP, SIGQUIT}) {
            struct sigaction current {};
            if (::sigaction(signal, nullptr, &current) != 0 || current.sa_handler != SIG_DFL) continue;
            struct sigaction removal {};
            removal.sa_handler = removePartialFiles;
            sigemptyset(&removal.sa_mask);
            ::sigaction(signal, &removal, nullptr);
        }
        return true;
    }();
    (void)installed;
    for (std::size_t slot = 0; slot < partialSlots; ++slot) {
        const char* empty = nullptr;
        if (partialNames[slot].compare_exchange_strong(empty, name)) return static_cast<int>(slot);
    }
    return -1;
}

void unregisterPartialFile(int slot) {
    if (slot >= 0) partialNames[slot].store(nullptr);
}

/// What a target that is not a regular file is, for the message that refuses it.
const char* kindOf(const fs::file_status& status) {
    switch (status.type()) {
        case fs::file_type::directory: return "a directory";
        case fs::file_type::fifo: return "a FIFO";
        case fs::file_type::character:
        case fs::file_type::block: return "a device";
        case fs::file_type::socket: return "a socket";
        default: return "not a regular file";
    }
}

}  // namespace

void refuseOutputOverInputs(const fs::path& output, const std::vector<fs::path>& inputs, const std::string& role) {
    for (const fs::path& input : inputs) {
        std::error_code error;
        if (fs::equivalent(input, output, error))
            throw AnalysisError("Cannot write " + output.string() + ": it is the " + role + " " + input.string() +
                                "; name another output file");
    }
}

OutputFile::OutputFile(const fs::path& target, const std::vector<fs::path>& inputs)
    : label_(target.string()), target_(target) {
    if (target.empty()) throw AnalysisError("Cannot write a file without a name");
    refuseOutputOverInputs(target, inputs);
    std::error_code error;
    // Written where a link leads, as a file opened by the name would be; a link that leads nowhere
    // is refused, so that neither the link is lost nor a file made where it happens to point.
    if (fs::is_symlink(fs::symlink_status(target, error))) {
        const fs::path resolved = fs::canonical(target, error);
        if (error)
            throw AnalysisError("Cannot write " + label_ + ": it is a symbolic link to " +
                                fs::read_symlink(target, error).string() + ", which does not exist");
        target_ = resolved;
    }
    const fs::file_status status = fs::status(target_, error);
    if (fs::exists(status) && !fs::is_regular_file(status))
        throw AnalysisError("Cannot write " + label_ + ": it is " + kindOf(status));
    // A file its owner made read-only stays as it is, as when it was written in place.
    if (fs::exists(status) && ::access(target_.c_str(), W_OK) != 0)
        throw AnalysisError("Cannot write " + label_ + ": " + std::strerror(errno));

    const fs::path directory = target_.parent_path();
    const std::string stem = target_.filename().string() + ".partial-" + std::to_string(::getpid());
    for (int attempt = 0; descriptor_ < 0; ++attempt) {
        partial_ = directory / (attempt == 0 ? stem : stem + "-" + std::to_string(attempt));
        descriptor_ = ::open(partial_.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
        if (descriptor_ < 0 && (errno != EEXIST || attempt == 99))
            throw AnalysisError("Cannot write " + label_ + ": " + std::strerror(errno));
    }
    signalSlot_ = registerPartialFile(partial_.c_str());
}

OutputFile::~OutputFile() {
    unregisterPartialFile(signalSlot_);
    if (descriptor_ >= 0) ::close(descriptor_);
    if (!committed_) ::unlink(partial_.c_str());
}

void OutputFile::reserve(std::uint64_t bytes) {
#ifdef __linux__
    if (bytes == 0 || ::fallocate(descriptor_, 0, 0, static_cast<off_t>(bytes)) == 0) return;
    // A file system that cannot set space aside shows a full disk when the bytes are written.
    if (errno == ENOSPC || errno == EDQUOT || errno == EFBIG)
        throw AnalysisError("Cannot write " + label_ + ": " + std::strerror(errno));
#else
    (void)bytes;
#endif
}

void OutputFile::writeAt(std::uint64_t offset, const void* data, std::size_t size) {
    const char* bytes = static_cast<const char*>(data);
    while (size > 0) {
        const ssize_t written = ::pwrite(descriptor_, bytes, size, static_cast<off_t>(offset));
        if (written < 0 && errno == EINTR) continue;
        if (written <= 0)
            throw AnalysisError("Cannot write " + label_ + ": " + std::strerror(written < 0 ? errno : ENOSPC));
        bytes += written;
        size -= static_cast<std::size_t>(written);
        offset += static_cast<std::uint64_t>(written);
    }
}

void OutputFile::append(std::string_view bytes) {
    writeAt(appended_, bytes.data(), bytes.size());
    appended_ += bytes.size();
}

void OutputFile::commit() {
    struct stat replaced {};
    if (::stat(target_.c_str(), &replaced) == 0 && S_ISREG(replaced.st_mode))
        ::fchmod(descriptor_, replaced.st_mode & 07777);
    const int descriptor = descriptor_;
    descriptor_ = -1;
    if (::close(descriptor) != 0) throw AnalysisError("Cannot write " + label_ + ": " + std::strerror(errno));
    if (::rename(partial_.c_str(), target_.c_str()) != 0)
        throw AnalysisError("Cannot write " + label_ + ": " + std::strerror(errno));
    committed_ = true;
    unregisterPartialFile(signalSlot_);
    signalSlot_ = -1;
}

void writeOutputFile(const fs::path& target, std::string_view bytes, const std::vector<fs::path>& inputs) {
    OutputFile file(target, inputs);
    file.reserve(bytes.size());
    file.append(bytes);
    file.commit();
}

}  // namespace xq
