// Input of the computation targets: an element table, the two instrument files and the answers,
// decoded from bytes so that every float the files could hold is reachable.
//
// Layout (missing bytes read as 0; floats are IEEE bit patterns in the machine's byte order):
//   byte 0       flags: bit 0 oxide mode (the oxygen ratios are typed), bit 1 a WDS spectrometer
//   byte 1       element count, modulo 18 (0 to 17, one more than the table holds)
//   bytes 2-17   Cond.dat: voltage (kV), tilt and take-off angle (degrees), the spare value
//   bytes 18-33  spt.dat: window, gold and dead layer (micrometres), crystal (cm)
//   then 10 bytes per entry: symbol choice, line choice, intensity, oxygen ratio
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "support/programs.h"

namespace xq::fuzz {

inline constexpr int caseElementLimit = 17;
inline constexpr std::size_t caseHeaderSize = 34;
inline constexpr std::size_t caseEntrySize = 10;

struct CaseEntry {
    std::uint8_t symbolChoice = 0;  ///< see symbolText
    std::uint8_t lineChoice = 0;    ///< see lineText
    float intensity = 0;
    float oxygenRatio = 0;
};

struct AnalysisCase {
    bool oxideMode = false;
    bool wavelengthDispersive = false;
    std::array<float, 4> conditionValues{};  ///< as Cond.dat holds them
    std::array<float, 4> detectorValues{};   ///< as spt.dat holds them
    std::vector<CaseEntry> entries;          ///< 0 to caseElementLimit entries
};

/// The case the bytes hold, or none when a float is inf or nan (no file can hold one).
std::optional<AnalysisCase> decodeAnalysisCase(const std::uint8_t* data, std::size_t size);
std::string encodeAnalysisCase(const AnalysisCase& analysisCase);

/// The elem.dat field of a symbol choice: the low seven bits pick a symbol the symbol table
/// knows (one letter followed by a blank, as the field holds it) or one it does not (noble
/// gases, an empty field, ...); the high bit writes it in lower case.
std::string symbolText(std::uint8_t choice);
/// The line.dat field of a line choice: "K  ", "L  ", "M  " or a text no program knows; the
/// high bit writes it in lower case.
std::string lineText(std::uint8_t choice);
/// Choices giving these texts (for the corpus tool); an unknown text gets an unknown choice.
std::uint8_t symbolChoiceOf(const std::string& symbol);
std::uint8_t lineChoiceOf(const std::string& line);

/// Shortest decimal text that reads back as exactly this float.
std::string numberText(float value);

/// Runs the program's readers, refusals and computation (the method's check and computation)
/// on the case as the run sequence does;
/// the computation is also run on input the refusals reject, since it must then fail with an
/// AnalysisError too. Aborts, naming the value, on a result that is inf or nan.
/// Returns -1 for bytes that hold no case, else 0.
int checkComputation(const ProgramSettings& settings, const std::uint8_t* data, std::size_t size);

}  // namespace xq::fuzz
