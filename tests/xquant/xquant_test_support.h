// Helpers of the xquant tests: running the command in-process and writing measurement files.
#pragma once

#include <cstdio>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "cli/command_line.h"

namespace xq::testing {

struct CommandRun {
    int status = -1;
    std::string out;
    std::string err;
};

inline CommandRun runCommand(const std::vector<std::string>& arguments) {
    std::ostringstream out, err;
    CommandRun run;
    run.status = runXquant(arguments, out, err, false);
    run.out = out.str();
    run.err = err.str();
    return run;
}

inline std::string fileBytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

/// A measurement file: five header lines, then "SY L" and the intensity in the last 15 columns.
inline std::string measurementText(const std::vector<std::pair<std::string, double>>& lines) {
    std::string text = "header 1\r\nheader 2\r\nheader 3\r\nheader 4\r\nheader 5\r\n";
    for (const auto& [symbolAndLine, intensity] : lines) {
        char row[64];
        std::snprintf(row, sizeof row, "%-6s%15.4f\r\n", symbolAndLine.c_str(), intensity);
        text += row;
    }
    return text;
}

inline const std::string condition20kV = "20\r\n0\r\n40\r\n0\r\n";
inline const std::string detectorLayers = "8\r\n0.02\r\n0.1\r\n0.3\r\n";

}  // namespace xq::testing
