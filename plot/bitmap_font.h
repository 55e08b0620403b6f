// A small bitmap font for text in raster pictures: printable ASCII in cells of 6 x 10 pixels
// (5 x 8 glyphs: 7 rows to the baseline, 1 below it), drawn at a whole-number scale.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

namespace xq::plot {

inline constexpr int glyphColumns = 5, glyphRows = 8;
inline constexpr int cellWidth = 6, cellHeight = 10;  ///< a glyph and the space after and below it
inline constexpr int baselineRow = 7;                 ///< rows 0 to 6 stand on the baseline

/// The rows of a character's glyph, top first, bit 4 the leftmost column; a character outside
/// printable ASCII is drawn as '?'.
std::array<std::uint8_t, glyphRows> glyphOf(char c);

/// `text` as plain UTF-8: a byte that is not part of a valid UTF-8 sequence becomes '?', control
/// characters are left out. Every label is cleaned so before it is measured or drawn.
std::string cleanText(std::string_view text);

/// The characters of clean text as the font draws them: printable ASCII as it stands, any other
/// character as one '?'.
std::string fontText(std::string_view cleaned);

}  // namespace xq::plot
