// xquant's spectrum commands: `xquant extract` (net line intensities of EMSA spectra and spectrum
// images), `xquant METHOD --lines|--elements ... SPECTRUM.msa` and `xquant map METHOD --spectra`.
#pragma once

#include <filesystem>
#include <ostream>
#include <string>
#include <vector>

#include "xquant/map_files.h"
#include "xquant/map_run.h"

namespace xq {

/// True when the arguments ask for a spectrum command: `extract`, a method with --lines or
/// --elements (spectra in place of measurement files), or `map` with --spectra.
bool isSpectrumCommand(const std::vector<std::string>& arguments);

/// Runs a spectrum command; the exit statuses are xquant's.
int runSpectrumCommand(const std::vector<std::string>& arguments, std::ostream& out, std::ostream& err,
                       bool progressBar);

/// Weight fractions of a map of intensities held in memory, written to `output` (.npy or .csv).
MapSummary quantifyMapInMemory(const PixelQuantifier& quantifier, const MapArray& intensities,
                               const std::filesystem::path& output, const std::vector<std::string>& lineNames,
                               unsigned threads, const MapProgress& progress, bool plain);

/// The help text of the spectrum commands, appended to xquant's.
std::string spectrumHelp();

}  // namespace xq
