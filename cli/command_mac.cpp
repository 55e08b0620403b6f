// `xquant mac SYMBOL:LINE ABSORBER...`: mass absorption coefficients of the XPP model's tables.
#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <map>
#include <optional>
#include <stdexcept>

#include "core/checked_math.h"
#include "core/file_access.h"
#include "core/text.h"
#include "core/text_record.h"
#include "xpp/xpp.h"
#include "cli/command_options.h"
#include "cli/quantification_run.h"
#include "cli/xpp_command_line.h"
#include "xquant/xquant.h"

namespace xq {

namespace fs = std::filesystem;

namespace {

// Prints one line of output per absorber for a single X-ray line. runMacCommand puts the word
// "mac" back in front of the arguments and hands them to parseXpp; the parsed line comes here,
// where the first operand is the emitting line and the rest are absorbers. The line's energy is
// looked up once, the coefficient once per absorber, from the table the parsed line carries.
int runMac(const XppCommandLine& line, std::ostream& out) {
    const xpp::XrayLine emitter = xpp::parseXrayLine(line.operands[0]);
    const double energy = xpp::lineEnergy(emitter);
    for (std::size_t i = 1; i < line.operands.size(); ++i) {
        const int absorber = xpp::atomicNumberOf(line.operands[i]);
        const xpp::MassAbsorption mac = xpp::massAbsorption(emitter, absorber, line.macTable);
        // The coefficient is narrowed to float before formatting, so digits beyond single
        // precision do not reach the output.
        out << xpp::nameOf(emitter) << " (" << fixed(energy, 4) << " keV) in " << xpp::symbolOf(absorber) << ": "
            << general(static_cast<float>(mac.value)) << " cm2/g (" << mac.source << ")\n";
    }
    return exitDone;
}

int runMacCommand(const std::vector<std::string>& arguments, const CommandStreams& streams) {
    return parseAndRun(
        streams.err, "the analyses", [&] { return parseXpp(withWords({"mac"}, arguments)); },
        [&](const XppCommandLine& line) { return runMac(line, streams.out); });
}

}  // namespace

// A const object at namespace scope has internal linkage by default; this declaration gives it
// external linkage, so other source files can refer to it.
extern const Subcommand macCommand;
const Subcommand macCommand{
    "mac", "xquant mac SYMBOL:LINE ABSORBER... [--mac heinrich|xraylib]",
    R"(  --mac heinrich|xraylib
                        mass absorption coefficients: Heinrich 1986 with Pouchou & Pichoir's 1991
                        values for light elements and special pairs (default), or xraylib's CS_Total
)",
    R"(The mass absorption coefficient of the line SYMBOL:LINE in each absorber, in cm2/g, and where
it comes from. Lines are SYMBOL:FAMILY with an optional a or b: FE:K, CU:LA, AU:MB.

Examples:
  xquant mac FE:K NI
  xquant mac --mac xraylib SI:K O FE
)",
    runMacCommand};

}  // namespace xq
