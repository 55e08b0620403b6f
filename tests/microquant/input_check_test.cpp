/*
 * Exercises checkInput, which returns quietly when a table can be analysed at the given beam and
 * throws AnalysisError when it cannot. One table of cases covers the refusals and what their
 * messages name; two further tests fix the exact limit of the beam energy and show an accepted
 * table.
 */
#include "microquant/input_check.h"

#include <gtest/gtest.h>

#include <string>

#include "core/checked_math.h"
#include "microquant/element_constants.h"
#include "test_elements.h"

namespace xq::microquant {
namespace {

using namespace testing;

struct RefusalCase {
    ElementTable table;
    float beamKv;
    // Searched as a substring, so the rest of the wording may change freely.
    const char* named;  // the message names this
    const char* label;
};

// In the NI and AU row the beam of 11 keV suffices for the first entry, so the check has to go on
// to the second to find the fault.
TEST(MicroquantInput, RefusalsNameTheEntry) {
    ElementTable tooMany;
    tooMany.elementCount = maxElements + 1;
    // clang-format off
    const RefusalCase cases[] = {
        {tableOf({entry("FE", 26, kLine)}), 7.0f, "FE K", "beam below the Fe K edge 7.40 keV"},
        {tableOf({entry("NI", 28, kLine), entry("AU", 79, lLine)}), 11.0f, "AU L", "beam below the Au L3 edge 11.9 keV"},
        {tableOf({entry("AU", 79, lLine)}), 0.0f, "AU L", "no beam"},
        {tableOf({entry("FE", 26, kLine), entry("PB", 82, 0)}), 20.0f, "PB", "an M line"},
        {tableOf({entry("Fe", 0, kLine)}), 20.0f, "Fe", "a symbol without atomic number"},
        {tableOf({entry("FE", 26, kLine, 0), entry("NI", 28, kLine, 0)}), 20.0f, "intensities", "all intensities 0"},
        {ElementTable{}, 20.0f, "No elements", "an empty table"},
        {tooMany, 20.0f, "Too many", "more entries than the table holds"},
    };
    // clang-format on
    for (const RefusalCase& c : cases) {
        try {
            checkInput(c.table, beamAt(c.beamKv));
            // Records the failure and carries on, so one accepted row does not hide the rows after
            // it.
            ADD_FAILURE() << c.label << ": not refused";
        } catch (const AnalysisError& error) {
            EXPECT_NE(std::string(error.what()).find(c.named), std::string::npos)
                << c.label << ": " << error.what();
        }
    }
}

TEST(MicroquantInput, BeamMustLieStrictlyAboveTheCriticalEnergy) {
    const ElementTable iron = tableOf({entry("FE", 26, kLine)});
    // The edge is taken from the constants because the test needs the very float that checkInput
    // compares with; a typed 7.40 could miss it. Equality is refused and the next float above is
    // accepted.
    const float edge = elementConstantsOf(iron[1], Spectrometer::energyDispersive).criticalEnergy;
    EXPECT_THROW(checkInput(iron, beamAt(edge)), AnalysisError);
    EXPECT_NO_THROW(checkInput(iron, beamAt(std::nextafter(edge, 100.0f))));
}

TEST(MicroquantInput, AcceptsAnAnalysableTable) {
    // A single intensity of 0 is allowed as long as another is positive, and 20 keV lies above the
    // highest edge here, 11.9 keV for gold.
    EXPECT_NO_THROW(checkInput(
        tableOf({entry("FE", 26, kLine, 0), entry("NI", 28, kLine), entry("AU", 79, lLine)}), beamAt(20)));
}

}  // namespace
}  // namespace xq::microquant
