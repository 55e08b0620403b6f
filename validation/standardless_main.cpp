// xq_validate_standardless: writes the standardless section of the validation page (replacing the
// one there, or appending it) from spectra simulated with other physics, and the error-band rows
// the library's table holds.
//
//   xq_validate_standardless REPORT.md BANDS.txt [EXAMPLE_RESULTS.md]
#include <filesystem>
#include <fstream>
#include <iostream>
#include <sstream>

#include "validation/standardless_validation.h"

namespace {

namespace fs = std::filesystem;

std::string readText(const fs::path& path) {
    std::ifstream file(path, std::ios::binary);
    std::ostringstream text;
    text << file.rdbuf();
    return text.str();
}

void writeText(const fs::path& path, const std::string& text) {
    std::ofstream file(path, std::ios::binary);
    file << text;
    // Closing flushes the buffered text, so the check below also catches a failed final write.
    file.close();
    if (!file) throw std::runtime_error("Cannot write " + path.string());
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 3 && argc != 4) {
        std::cerr << "usage: xq_validate_standardless REPORT.md BANDS.txt [EXAMPLE_RESULTS.md]\n";
        return 2;
    }
    try {
        const fs::path report = argv[1];
        // A third argument naming no existing file is treated as if it were not given; the report
        // then says that the examples were not at hand.
        const std::string examples = argc == 4 && fs::exists(argv[3]) ? readText(argv[3]) : std::string();
        // Simulating before anything is written leaves both output files as they were if an
        // analysis throws.
        const std::vector<xq::StandardlessError> errors = xq::simulatedStandardlessErrors();
        std::string page = fs::exists(report) ? readText(report) : std::string();
        const std::size_t section = page.find("\n## Standardless analysis");
        // The erase runs to the end of the page, so this section has to stay the last one.
        if (section != std::string::npos) page.erase(section + 1);
        while (!page.empty() && page.back() == '\n') page.pop_back();
        // Trailing newlines are gone by now, so repeated runs leave exactly one blank line.
        page += (page.empty() ? "" : "\n\n") + xq::standardlessReport(errors, examples);
        writeText(report, page);
        writeText(argv[2], xq::errorBandTable(errors));
        std::cout << "xq_validate_standardless: " << errors.size() << " simulated analyses into " << report.string() << "\n";
        return 0;
    } catch (const std::exception& error) {
        std::cerr << "xq_validate_standardless: " << error.what() << "\n";
        return 1;
    }
}
