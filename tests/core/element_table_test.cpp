/*
 * Checks that an element table built from line values equals the one built from text records, and
 * that too many lines are refused. Both routes use the same table form and measurement, so a
 * difference can come only from how the symbol, line and intensity are passed. The measurement
 * supplies the name that opens the error message.
 */
#include "core/element_table.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/checked_math.h"
#include "core/elements.h"
#include "core/measurement_text.h"

namespace xq {
namespace {

// The table of lines given as values is the table the program reads from the measurement file
// that holds those lines, for every element and family under every table form.
TEST(ElementTableOfLines, IsTheTableOfTheRecordsThatHoldTheLines) {
    const ElementTableForm forms[] = {{{1, 2, 3}, false}, {{1, 3, 0}, false}, {{1, 2, 3}, true}};
    MeasurementFile measurement;
    measurement.name = "fitted";
    for (const ElementTableForm& form : forms)
        for (int z = 1; z <= lastTabulatedElement; ++z)
            for (const LineFamily family : {LineFamily::K, LineFamily::L, LineFamily::M}) {
                // The intensity 1250.5 is exact in binary, so writing it as text and reading it
                // back can't introduce a rounding difference.
                const std::string record =
                    elementRecordText({upperCaseSymbolOf(z), std::string(1, letterOf(family)), 1250.5});
                // The record is cut by column: two characters of symbol, a skipped blank, three of
                // line name, then the intensity. Entries are counted from 1, hence the index on
                // the result.
                const ElementEntry fromText =
                    elementTableFromRecords({record.substr(0, 2)}, {record.substr(3, 3)}, {record.substr(6)}, 1, form,
                                            measurement)[1];
                const ElementEntry fromValues = elementTableOfLines({{z, family, 1250.5f}}, form, measurement)[1];
                const std::string label = record + " form " + std::to_string(form.lineCodes.l);
                EXPECT_EQ(fromValues.symbol, fromText.symbol) << label;
                EXPECT_EQ(fromValues.atomicNumber, fromText.atomicNumber) << label;
                EXPECT_EQ(fromValues.lineName, fromText.lineName) << label;
                EXPECT_EQ(fromValues.lineCode, fromText.lineCode) << label;
                EXPECT_EQ(fromValues.intensity, fromText.intensity) << label;
            }
}

TEST(ElementTableOfLines, MoreLinesThanATableHoldsAreRefusedAsInAFile) {
    MeasurementFile measurement;
    measurement.name = "steel.msa (fitted intensities)";
    // Seventeen copies of one Fe K line: the limit counts lines, not distinct elements.
    const std::vector<ElementLine> lines(maxElements + 1, ElementLine{26, LineFamily::K, 1});
    try {
        elementTableOfLines(lines, {{1, 2, 3}, false}, measurement);
        // Reached only when nothing was thrown; FAIL leaves the test at once.
        FAIL() << "no error";
    } catch (const AnalysisError& error) {
        EXPECT_EQ(std::string(error.what()),
                  "steel.msa (fitted intensities) holds more than 16 element lines: at most 16 can be analysed");
    }
}

}  // namespace
}  // namespace xq
