// Map pictures: the colour map's lightness rises from its dark end to its light one, missing pixels
// are grey, the picture is enlarged to a readable size, a composite mixes three maps as colours.
#include <gtest/gtest.h>

#include <cmath>

#include "core/checked_math.h"
#include "plot/map_picture.h"

namespace xq::plot {
namespace {

// The weights add up to 1, so the result keeps the 0 to 255 range of the channels; green counts
// most and blue least.
double lightness(const Colour& c) { return 0.2126 * c.red + 0.7152 * c.green + 0.0722 * c.blue; }

TEST(MapPicture, TheColourMapRunsFromDarkBlueToYellowWithRisingLightness) {
    const Colour low = colourMapOf(0), high = colourMapOf(1);
    EXPECT_GT(low.blue, low.red);
    EXPECT_LT(lightness(low), 40);
    EXPECT_GT(high.red, 200);
    EXPECT_GT(high.green, 200);
    EXPECT_LT(high.blue, 80);
    for (int i = 1; i <= 100; ++i)
        EXPECT_GT(lightness(colourMapOf(i / 100.0)), lightness(colourMapOf((i - 1) / 100.0))) << i;
    // Values below the range, and NaN too, take the colour of the dark end.
    EXPECT_EQ(colourMapOf(-3), low);
    EXPECT_EQ(colourMapOf(NAN), low);
}

TEST(MapPicture, ASmallMapIsEnlargedItsMissingPixelsGreyAndItsScaleDrawn) {
    MapPicture map;
    map.columns = 4;
    map.rows = 2;
    // Values run row by row, so the missing one is the last column of the second row.
    map.values = {0, 1, 2, 3, 4, 5, 6, NAN};
    map.title = "FE";
    map.scaleLabel = "wt %";
    map.pixelSize = 0.5;
    const Image image = pictureOf(map);
    // 4 x 2 pixels become 128 x 128 squares: the map is 512 wide.
    EXPECT_GT(image.width(), 512);
    // The map starts at x 16, y 44, and each probe goes 10 pixels into a square. The missing value
    // is read at x 16 + 384 + 10 = 410, y 44 + 128 + 10 = 182.
    const int top = 16 + 20 + 8, left = 16;
    EXPECT_EQ(image.pixel(left + 10, top + 10), colourMapOf(0));
    EXPECT_EQ(image.pixel(left + 3 * 128 + 10, top + 128 + 10), (Colour{160, 160, 160}));
    // The missing pixel does not count towards the range: 6 is the largest value and gets the
    // light end.
    EXPECT_EQ(image.pixel(left + 2 * 128 + 10, top + 128 + 10), colourMapOf(1));
}

TEST(MapPicture, ACompositeMixesThreeMapsAsRedGreenAndBlue) {
    std::array<MapPicture, 3> maps;
    const char* names[] = {"FE", "NI", "CR"};
    for (int c = 0; c < 3; ++c) {
        maps[c].columns = 3;
        maps[c].rows = 1;
        maps[c].values = {0, 0, 0};
        // Each map is lit in one pixel of its own, so every square must show one pure channel.
        maps[c].values[c] = 10;
        maps[c].title = names[c];
    }
    const Image image = compositeOf(maps);
    // Integer division: three columns give squares of 170 pixels.
    const int top = 16 + 20 + 8, left = 16, square = 512 / 3;
    EXPECT_EQ(image.pixel(left + 5, top + 5), (Colour{255, 0, 0}));
    EXPECT_EQ(image.pixel(left + square + 5, top + 5), (Colour{0, 255, 0}));
    EXPECT_EQ(image.pixel(left + 2 * square + 5, top + 5), (Colour{0, 0, 255}));
    maps[1].rows = 3;
    // The map is consistent in itself with its 9 values, so only its differing size can be the
    // reason for the refusal.
    maps[1].values.resize(9);
    EXPECT_THROW((void)compositeOf(maps), AnalysisError);
}

TEST(MapPicture, AMapThatCannotBeDrawnIsRefused) {
    MapPicture empty;
    EXPECT_THROW((void)pictureOf(empty), AnalysisError);
    MapPicture wrong;
    wrong.columns = 2;
    wrong.rows = 2;
    // One value short of the 2 x 2 pixels.
    wrong.values = {1, 2, 3};
    EXPECT_THROW((void)pictureOf(wrong), AnalysisError);
    MapPicture reversed;
    reversed.columns = reversed.rows = 1;
    reversed.values = {1};
    reversed.low = 2.0;
    reversed.high = 1.0;
    EXPECT_THROW((void)pictureOf(reversed), AnalysisError);
}

}  // namespace
}  // namespace xq::plot
