// Writes the starting inputs of the computation targets: the element tables and instrument
// files of the given input directories (example and test-fixture directories holding a
// measurement file, Cond.dat and possibly spt.dat), and the worked examples of the
// computations, each in element and oxide mode and for both spectrometers.
//
//   make_corpus OUTPUT_DIRECTORY INPUT_DIRECTORY...
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <set>
#include <string>
#include <vector>

#include "core/checked_math.h"
#include "core/file_access.h"
#include "core/measurement_file.h"
#include "core/text_record.h"
#include "support/analysis_case.h"

namespace {

namespace fs = std::filesystem;
using namespace xq;
using namespace xq::fuzz;

// Every entry made here carries this ratio, in element mode too, because main encodes the same
// entries once for each mode.
constexpr float typicalOxygenRatio = 1.5f;
const std::array<float, 4> exampleDetector = {8, 0.02f, 0.1f, 0.3f};

// The values in `missing` stand in only when findFile throws an AnalysisError. An error while
// reading a file that was found is not caught here.
std::array<float, 4> fourValues(const fs::path& directory, const char* name,
                                const std::array<float, 4>& missing) {
    fs::path path;
    try {
        path = findFile(directory, name);
    } catch (const AnalysisError&) {
        return missing;
    }
    RecordReader reader(name, readWholeFile(path, name));
    std::array<float, 4> values{};
    // A file that ends early leaves the rest at 0, not at the values of `missing`: three numbers
    // give those three and a 0.
    for (float& value : values)
        if (!reader.atEnd()) value = reader.readNumber();
    return values;
}

// These files share the .dat extension with the measurement file, so the extension alone cannot
// pick it out.
bool isInstrumentOrWorkFile(const std::string& name) {
    for (const char* other : {"Cond.dat", "spt.dat", "data.dat", "elem.dat", "line.dat", "cps.dat"})
        if (equalIgnoringCase(name, other)) return true;
    return false;
}

// Takes the first .dat file that is neither an instrument nor a work file. Directory iteration has
// no specified order, so with two such files either may be used. With none, the case simply has no
// entries.
std::vector<CaseEntry> entriesOf(const fs::path& directory) {
    for (const auto& file : fs::directory_iterator(directory)) {
        const std::string name = file.path().filename().string();
        if (!equalIgnoringCase(file.path().extension().string(), ".dat") || isInstrumentOrWorkFile(name))
            continue;
        MeasurementFile measurement;
        const WorkFileLines lines = cutMeasurementFile(name, readWholeFile(file.path(), name), measurement);
        std::vector<CaseEntry> entries;
        // Entries past the seventeenth are dropped, since the layout keeps the count modulo 18 and
        // a count of 18 would read back as 0.
        for (std::size_t i = 0; i < lines.elem.size() && i < static_cast<std::size_t>(caseElementLimit);
             ++i) {
            const std::string& cps = lines.cps[i];
            // For a field of blanks find_first_not_of returns npos. Capping it at the field's
            // length makes substr give an empty text, where npos would make it throw.
            const std::size_t start = std::min(cps.find_first_not_of(' '), cps.size());
            entries.push_back({symbolChoiceOf(lines.elem[i]), lineChoiceOf(lines.line[i]),
                               parseDecimalPrefix(std::string_view(cps).substr(start), name),
                               typicalOxygenRatio});
        }
        return entries;
    }
    return {};
}

CaseEntry entry(const std::string& symbol, const std::string& line, float intensity) {
    return {symbolChoiceOf(symbol), lineChoiceOf(line), intensity, typicalOxygenRatio};
}

/// The computations' worked examples: conditions, detector and element lines.
std::vector<AnalysisCase> workedExamples() {
    // In the order of Cond.dat: 20 kV, no tilt, a take-off angle of 40 degrees and a spare 0.
    const std::array<float, 4> at20kV = {20, 0, 40, 0};
    // Both leading flags are placeholders that main overwrites for each variant. The first two
    // cases differ only in the order of FE and NI, and the last one raises the voltage to 200 kV.
    return {
        {false, false, at20kV, exampleDetector, {entry("FE", "K  ", 1000), entry("NI", "K  ", 500)}},
        {false, false, at20kV, exampleDetector, {entry("NI", "K  ", 500), entry("FE", "K  ", 1000)}},
        {false,
         false,
         at20kV,
         exampleDetector,
         {entry("SI", "K  ", 300), entry("FE", "K  ", 1000), entry("AG", "L  ", 200),
          entry("AU", "M  ", 150)}},
        {false, false, at20kV, exampleDetector, {entry("CA", "L  ", 1000)}},
        {false,
         false,
         {200, 0, 20, 0},
         exampleDetector,
         {entry("FE", "K  ", 1000), entry("NI", "K  ", 500), entry("AU", "L  ", 200)}},
    };
}

}  // namespace

int main(int argc, char** argv) {
    // The output directory alone is enough; the worked examples are then the only inputs written.
    if (argc < 2) {
        std::fprintf(stderr, "usage: %s OUTPUT_DIRECTORY INPUT_DIRECTORY...\n", argv[0]);
        return 2;
    }
    const fs::path output(argv[1]);
    fs::create_directories(output);
    std::vector<std::pair<std::string, AnalysisCase>> cases;
    for (int i = 2; i < argc; ++i) {
        const fs::path directory(argv[i]);
        // Without a Cond.dat the conditions are four zeros, while without an spt.dat the example
        // detector is used.
        AnalysisCase c{false, false, fourValues(directory, "Cond.dat", {}),
                       fourValues(directory, "spt.dat", exampleDetector), entriesOf(directory)};
        // A directory called "input" is labelled by its parent, so fe-ni/input gives the label
        // "fe-ni".
        const std::string label = directory.filename() == "input"
                                      ? directory.parent_path().filename().string()
                                      : directory.filename().string();
        cases.emplace_back(label, c);
    }
    int example = 0;
    for (const AnalysisCase& c : workedExamples())
        cases.emplace_back("worked-example-" + std::to_string(++example), c);

    std::set<std::string> written;
    // The two low bits of the variant set both flags afresh, so reusing the case carries nothing
    // over: 1 is oxides with eds, 2 is elements with wds.
    for (auto& [label, c] : cases)
        for (const int variant : {0, 1, 2, 3}) {
            c.oxideMode = (variant & 1) != 0;
            c.wavelengthDispersive = (variant & 2) != 0;
            const std::string bytes = encodeAnalysisCase(c);
            // Cases with equal bytes are written once, under the name met first; the given
            // directories come before the worked examples.
            if (!written.insert(bytes).second) continue;
            const std::string name =
                label + (c.oxideMode ? "-oxides" : "-elements") + (c.wavelengthDispersive ? "-wds" : "-eds");
            std::ofstream(output / name, std::ios::binary) << bytes;
        }
    std::printf("%zu starting inputs in %s\n", written.size(), output.string().c_str());
    return 0;
}
