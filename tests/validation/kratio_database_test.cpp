/*
 * Feeds k-ratio CSV text to the parser from memory and checks both the rows it returns and the
 * wording of its errors. withHeader builds input with a valid header, errorOf turns a thrown
 * AnalysisError into text, and the last test asks readKRatioDatabase for a file that does not
 * exist.
 */
#include "validation/kratio_database.h"

#include <gtest/gtest.h>

#include <sstream>

#include "core/checked_math.h"

namespace xq {
namespace {

std::string withHeader(const std::string& rows) { return std::string(kRatioDatabaseHeader) + "\r\n" + rows; }

// An empty result means that nothing was thrown. No wanted text can be found in it, so a case that
// parses by mistake fails.
std::string errorOf(const std::string& text) {
    std::istringstream in(text);
    try {
        parseKRatioDatabase(in, "kratios.csv");
    } catch (const AnalysisError& error) {
        return error.what();
    }
    return "";
}

TEST(KRatioDatabase, ReadsRowsWithCrLfEndsAndKeepsSymbolsAsWritten) {
    std::istringstream in(
        withHeader("77,cr,K,a,C,10.00,0.8667,0.8370,40.00\r\n\r\n"
                   "719,Ag,L,b,Au,30.00,0.1996,0.1120,52.50\r\n"));
    const std::vector<MeasuredKRatio> rows = parseKRatioDatabase(in, "kratios.csv");
    // The blank line between the rows is skipped: it neither counts as a row nor raises the
    // field-count error.
    ASSERT_EQ(rows.size(), 2u);
    EXPECT_EQ(rows[0].id, 77);
    EXPECT_EQ(rows[0].emitterSymbol, "cr");
    EXPECT_EQ(rows[0].family, "K");
    EXPECT_EQ(rows[0].transition, "a");
    EXPECT_EQ(rows[0].matrixSymbol, "C");
    EXPECT_EQ(rows[0].beamEnergy, 10.0f);
    EXPECT_EQ(rows[0].emitterFraction, 0.8667f);
    EXPECT_EQ(rows[0].measuredKRatio, 0.837f);
    EXPECT_EQ(rows[0].takeOffDeg, 40.0f);
    EXPECT_EQ(rows[1].transition, "b");
    EXPECT_EQ(rows[1].takeOffDeg, 52.5f);
}

TEST(KRatioDatabase, RefusesMalformedTextNamingTheLine) {
    const struct {
        std::string text;
        std::string wanted;
    } cases[] = {
        {"", "kratios.csv: no header"},
        {"id,symbol\n1,Al,K,a,Fe,20,0.241,0.124,52.5\n", "kratios.csv, line 1: expected the header"},
        {withHeader("1,Al,K,a,Fe,20,0.241,0.124\n"), "kratios.csv, line 2: 8 fields, expected 9"},
        {withHeader("1,Al,K,a,Fe,20,0.241,0.124,52.5\n2,Al,K,a,Fe,twenty,0.241,0.124,52.5\n"),
         "kratios.csv, line 3: the beam energy \"twenty\" is not a number"},
        {withHeader("1,Al,K,a,Fe,20,,0.124,52.5\n"), "the weight fraction \"\" is not a number"},
    };
    for (const auto& c : cases)
        EXPECT_NE(errorOf(c.text).find(c.wanted), std::string::npos)
            << "want " << c.wanted << "\ngot " << errorOf(c.text);
}

TEST(KRatioDatabase, MissingFileSaysWhereItIsExpected) {
    try {
        readKRatioDatabase("/nonexistent/pouchou-pichoir-kratios.csv");
        FAIL() << "no error for a missing file";
    } catch (const AnalysisError& error) {
        const std::string message = error.what();
        EXPECT_NE(message.find("/nonexistent/pouchou-pichoir-kratios.csv does not exist"), std::string::npos)
            << message;
        EXPECT_NE(message.find("../shared/data"), std::string::npos) << message;
    }
}

}  // namespace
}  // namespace xq
