// xq_validate: predicts every k-ratio of the database with zafquant's and microquant's
// corrections and writes the report page and the data and script of its plots.
#include <filesystem>
#include <fstream>
#include <iostream>

#include "core/checked_math.h"
#include "validation/database_validation.h"
#include "validation/kratio_database.h"
#include "validation/validation_report.h"

namespace {

namespace fs = std::filesystem;

// The stream is closed before it is tested, because buffered text may reach the disk only then and
// a full disk would otherwise go unnoticed. A failed open also leaves the stream in a failed state
// and is caught by the same test.
void writeFile(const fs::path& path, const std::string& text) {
    std::ofstream file(path, std::ios::binary);
    file << text;
    file.close();
    if (!file) throw xq::AnalysisError("Cannot write " + path.string());
}

}  // namespace

// Returns 0 on success, 1 when reading, predicting or writing fails, and 2 for a wrong number of
// arguments.
int main(int argc, char** argv) {
    if (argc != 4) {
        std::cerr << "usage: xq_validate DATABASE.csv REPORT_DIRECTORY PLOT_DATA_DIRECTORY\n";
        return 2;
    }
    try {
        const fs::path database = argv[1];
        const fs::path reportDirectory = argv[2];
        const fs::path dataDirectory = argv[3];
        // All predictions are made before a directory is created, so a database that cannot be
        // read leaves no output behind.
        const std::vector<xq::ValidatedRow> rows = xq::validateDatabase(xq::readKRatioDatabase(database));
        fs::create_directories(reportDirectory);
        fs::create_directories(dataDirectory);
        writeFile(reportDirectory / "validation.md",
                  xq::validationReport(rows, database.filename().string()));
        // Writes one data file for each pair of correction and line family.
        for (const xq::Correction c : xq::corrections)
            for (const char* family : xq::reportFamilies)
                writeFile(dataDirectory / xq::plotDataFileName(c, family), xq::plotData(rows, c, family));
        // The directories are passed as absolute paths, so they do not depend on the current
        // directory.
        writeFile(dataDirectory / "validation.gp",
                  xq::gnuplotScript(rows, fs::absolute(dataDirectory).string(),
                                    fs::absolute(reportDirectory).string()));
        std::cout << "xq_validate: wrote " << (reportDirectory / "validation.md").string() << " from "
                  << rows.size() << " rows\n";
        return 0;
    } catch (const std::exception& error) {
        std::cerr << "xq_validate: " << error.what() << "\n";
        return 1;
    }
}
