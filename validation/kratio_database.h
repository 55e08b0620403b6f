// The database of measured k-ratios of binary specimens of known composition, as read from its
// comma-separated file.
#pragma once

#include <filesystem>
#include <istream>
#include <string>
#include <vector>

namespace xq {

/// One measured k-ratio: the line of the emitter in a binary of emitter and matrix, measured
/// against the pure emitter.
struct MeasuredKRatio {
    int id = 0;
    std::string emitterSymbol;  ///< as written in the file; some are in lower case
    std::string family;         ///< "K", "L" or "M"
    std::string transition;     ///< "a" or "b"
    std::string matrixSymbol;
    float beamEnergy = 0;       ///< E0 (keV)
    float emitterFraction = 0;  ///< weight fraction of the emitter
    float measuredKRatio = 0;   ///< intensity relative to the pure emitter
    float takeOffDeg = 0;       ///< X-ray take-off angle (degrees)
};

/// The header line the file starts with.
inline constexpr const char* kRatioDatabaseHeader =
    "id,symbolA,family,transition,symbolB,incidentEnergy,weightFractionA,kRatio,takeoffAngle";

/// Rows of the database text. Line ends may be LF or CR LF; blank lines are ignored. Throws
/// AnalysisError naming `source` and the line for a missing header, a row without nine fields,
/// or a field that is not a number where one is expected.
std::vector<MeasuredKRatio> parseKRatioDatabase(std::istream& text, const std::string& source);

/// Rows of the database file. Throws AnalysisError saying so when the file does not exist.
std::vector<MeasuredKRatio> readKRatioDatabase(const std::filesystem::path& path);

}  // namespace xq
