// Numbers read and written by the core helpers under a comma-decimal locale, as a host program
// (Python after locale.setlocale(locale.LC_ALL, "")) may set one around the library: the values
// and texts are those of the "C" locale.
#include <clocale>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <limits>
#include <string>

#include <gtest/gtest.h>

#include "core/checked_math.h"
#include "core/number_format.h"
#include "core/text_record.h"
#include "support/temp_dir.h"

namespace xq {
namespace {

// German conventions (decimal comma) compiled once into a temporary directory, and set for each
// test's length; "C" again afterwards.
class CommaLocale : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        if (!std::filesystem::exists("/usr/share/i18n/locales/de_DE")) {
            unavailable_ = "no de_DE locale source in /usr/share/i18n/locales to build a comma-decimal locale from";
            return;
        }
        dir_ = new testing::TempDir;
        const std::string command = "localedef -i de_DE -f UTF-8 '" + (dir_->path() / "de_DE.UTF-8").string() +
                                    "' > /dev/null 2>&1";
        if (std::system(command.c_str()) != 0) unavailable_ = "localedef could not build de_DE.UTF-8";
    }
    static void TearDownTestSuite() {
        delete dir_;
        dir_ = nullptr;
    }
    void SetUp() override {
        if (!unavailable_.empty()) GTEST_SKIP() << unavailable_;
        ::setenv("LOCPATH", dir_->path().c_str(), 1);
        if (!std::setlocale(LC_ALL, "de_DE.UTF-8")) GTEST_SKIP() << "de_DE.UTF-8 built but not set";
        ASSERT_STREQ(std::localeconv()->decimal_point, ",");
        char text[16];
        std::snprintf(text, sizeof text, "%.2f", 7.85);
        ASSERT_STREQ(text, "7,85") << "the locale in force writes a decimal comma";
    }
    void TearDown() override {
        std::setlocale(LC_ALL, "C");
        ::unsetenv("LOCPATH");
    }
    static inline testing::TempDir* dir_ = nullptr;
    static inline std::string unavailable_;
};

TEST_F(CommaLocale, NumbersAreReadWithAPoint) {
    EXPECT_EQ(decimalValue("20.5"), 20.5);
    EXPECT_EQ(decimalValue("1,5"), std::nullopt);
    // Beyond the double's range: the infinity or the zero it rounds to, with its sign (strtod read
    // "1.5e-400" here as 1, and "1.5e400" as 1 too).
    EXPECT_EQ(decimalValue("1.5e400"), std::numeric_limits<double>::infinity());
    EXPECT_EQ(decimalValue("-1.5E400"), -std::numeric_limits<double>::infinity());
    const std::optional<double> tiny = decimalValue("-1.5e-400");
    ASSERT_TRUE(tiny.has_value());
    EXPECT_EQ(*tiny, 0.0);
    EXPECT_TRUE(std::signbit(*tiny));
    EXPECT_EQ(decimalValue("1.5e-400"), 0.0);

    // Beyond a float's range in a file: a tiny value is 0 (it was refused here as an overflow), a
    // huge one an overflow, however its digits and exponent are written.
    RecordReader file("Cond.dat", "20.5, 2.5E-50\r\n0.000000000000000000000000000000000000000000000000012\r\n");
    EXPECT_EQ(file.readNumber(), 20.5f);
    EXPECT_EQ(file.readNumber(), 0.0f);
    EXPECT_EQ(file.readNumber(), 0.0f);
    const struct {
        const char* text;
        bool overflow;
    } outside[] = {
        {"1.5e39", true},    {"-3.5E+38", true},   {"1234567890123456789012345678901234567890.5", true},
        {"0.0005e42", true}, {"2.5e-46", false},   {"-0.25e-45", false},
        {"1e-99999999999999999999", false}, {"1e99999999999999999999", true},
    };
    for (const auto& c : outside) {
        if (c.overflow)
            EXPECT_THROW(parseDecimalPrefix(c.text, "Cond.dat"), AnalysisError) << c.text;
        else
            EXPECT_EQ(parseDecimalPrefix(c.text, "Cond.dat"), 0.0f) << c.text;
    }
}

TEST_F(CommaLocale, NumbersAreWrittenWithAPoint) {
    EXPECT_EQ(fixedText(7.85, 2), "7.85");
    EXPECT_EQ(fixedText(-0.0625, 3), "-0.062");  // to nearest, ties to even, as printf
    EXPECT_EQ(fixedText(1e20, 1), "100000000000000000000.0");
    EXPECT_EQ(generalText(7.85, 9), "7.85");
    EXPECT_EQ(generalText(0.1, 17), "0.10000000000000001");
    EXPECT_EQ(generalText(1.5e-7, 9), "1.5e-07");
    EXPECT_EQ(generalText(123456789012.0, 9), "1.23456789e+11");
    // The screen's forms too.
    EXPECT_EQ(formatGeneral(7.85f), " 7.85 ");
    EXPECT_EQ(formatGeneral(-0.5f), "-.5 ");
    EXPECT_EQ(formatGeneral(1e8f), " 1E+08 ");
    EXPECT_EQ(formatGeneral(2.5e-12f), " 2.5E-12 ");
    EXPECT_EQ(formatWithMask(56.43959f, "###.###"), " 56.440");
    EXPECT_EQ(formatWithMask(-0.0005f, "#.###"), "-.001");
}

}  // namespace
}  // namespace xq
