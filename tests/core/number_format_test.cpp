/*
 * Checks the two text forms of a number, by mask and general, comparing whole strings because the
 * blanks are part of the result.
 */
#include "core/number_format.h"

#include <gtest/gtest.h>

namespace xq {
namespace {

TEST(NumberFormat, Masks) {
    const struct {
        float value;
        const char* mask;
        const char* want;
    } cases[] = {
        {0.5f, "#.###", "0.500"},
        {-0.5f, "#.###", "-.500"},
        {0.0f, "#.###", "0.000"},
        {0.5965f, "#.###", "0.597"},
        {0.0005f, "#.###", "0.001"},          // half away from zero
        {-0.0005f, "#.###", "-.001"},
        {1.0f, "#.###", "1.000"},
        {12.3f, "#.###", "%12.300"},
        {56.43959f, "###.###", " 56.440"},
        {100.0f, "###.###", "100.000"},
        {-413.1487f, "###.###", "%-413.149"},
        {-41.5f, "###.###", "-41.500"},
        {999.9996f, "###.###", "%1000.000"},  // rounding can carry into a new digit
        {22896.70f, "######.###", " 22896.700"},
        {1234567.0f, "######.###", "%1234567.000"},
        {0.05f, "##.###", " 0.050"},
        {30.88875f, "###.###", " 30.889"},
    };
    for (const auto& c : cases) EXPECT_EQ(formatWithMask(c.value, c.mask), c.want) << c.value << " " << c.mask;
}

// A positive number or zero has a blank in the sign's place, and a blank follows each number.
TEST(NumberFormat, GeneralForm) {
    const struct {
        float value;
        const char* want;
    } cases[] = {
        {20, " 20 "},        {0.5f, " .5 "},   {-0.5f, "-.5 "},     {0, " 0 "},
        {40, " 40 "},        {1.5f, " 1.5 "},  {0.1f, " .1 "},      {22896.7f, " 22896.7 "},
        {1234567, " 1234567 "}, {-3, "-3 "},  {0.0174533f, " .0174533 "}, {1e8f, " 1E+08 "},
        {16, " 16 "},
    };
    for (const auto& c : cases) EXPECT_EQ(formatGeneral(c.value), c.want) << c.value;
}

}  // namespace
}  // namespace xq
