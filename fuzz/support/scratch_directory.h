// A working directory private to one fuzzing process, for the readers that take a directory.
#pragma once

#include <filesystem>
#include <string>

namespace xq::fuzz {

/// The process's scratch directory, made on first use in $XQ_FUZZ_SCRATCH (else in memory-backed
/// /dev/shm when the machine has it) and removed when the process ends normally.
const std::filesystem::path& scratchDirectory();

/// Writes bytes to the file `name` of the scratch directory, replacing it.
void writeScratchFile(const std::string& name, const std::string& bytes);

}  // namespace xq::fuzz
