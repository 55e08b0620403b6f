// Output files written whole or not at all: every file a command writes (maps, plots, measurement
// files, pictures) goes through one rule. The file is written under a temporary name in the
// target's directory and renamed over the target once complete, so that the target holds the old
// file or the complete new one, never a part. A target that is one of the run's inputs, a
// directory, a FIFO, a device or a socket is refused before anything is written; a symbolic link
// to a file is followed (the file it leads to is replaced, the link stays), a link that leads
// nowhere is refused (neither is the link lost nor a file made where it happens to point).
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace xq {

/// Refuses `output` when it is any of `inputs` (the same file, also through a link or a hard link),
/// naming both: "Cannot write OUT: it is the input IN; name another output file" (`role` in place
/// of "input": "input map", "spectrum").
void refuseOutputOverInputs(const std::filesystem::path& output, const std::vector<std::filesystem::path>& inputs,
                            const std::string& role = "input");

/// A file written under a temporary name beside its target and renamed over the target by
/// commit(). Made before the work that fills it: a target that cannot be written is found then.
/// Destroyed without commit(), or the run ended by SIGINT, SIGTERM, SIGHUP or SIGQUIT, the
/// temporary file is removed (SIGKILL cannot be caught: then OUTPUT.partial-PID stays behind).
class OutputFile {
public:
    /// `inputs`: the files the run reads, none of which the output may be.
    explicit OutputFile(const std::filesystem::path& target, const std::vector<std::filesystem::path>& inputs = {});
    ~OutputFile();
    OutputFile(const OutputFile&) = delete;
    OutputFile& operator=(const OutputFile&) = delete;

    /// Sets aside `bytes` on the disk where the file system can, so that a full disk is found now.
    void reserve(std::uint64_t bytes);
    /// Writes `size` bytes at `offset`; safe to call from several threads at once.
    void writeAt(std::uint64_t offset, const void* data, std::size_t size);
    /// Writes bytes after those append() wrote before (not with writeAt from other threads).
    void append(std::string_view bytes);
    /// Closes the file, keeping the permissions of the file it replaces, and renames it over the target.
    void commit();

    /// The target as named, for messages.
    const std::string& label() const { return label_; }

private:
    std::string label_;
    std::filesystem::path target_, partial_;
    int descriptor_ = -1;
    int signalSlot_ = -1;
    std::uint64_t appended_ = 0;
    bool committed_ = false;
};

/// Writes `bytes` as the whole of `target` through an OutputFile.
void writeOutputFile(const std::filesystem::path& target, std::string_view bytes,
                     const std::vector<std::filesystem::path>& inputs = {});

}  // namespace xq
