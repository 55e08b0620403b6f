// Fuzz target: the measurement file `xquant extract` writes, from a header and element lines of
// any bytes and values. It is written or refused with an AnalysisError; a file written is cut by
// the programs' own rule into exactly five header records and one record per element line, each
// giving back its symbol, line letter and intensity (as the float it was stored as).
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "core/checked_math.h"
#include "core/measurement_file.h"
#include "core/measurement_text.h"
#include "core/text.h"
#include "support/fuzz_bytes.h"
#include "support/require.h"

using namespace xq;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    fuzz::FuzzBytes in{data, size};
    MeasurementHeader header;
    header.spectrumName = in.text(300);
    header.title = in.text(300);
    if (in.byte() % 2) header.beamKv = in.number(false);
    if (in.byte() % 2) header.liveTimeS = in.number(false);
    header.method = in.text(40);
    std::vector<MeasurementEntry> entries(in.byte() % 19);
    for (MeasurementEntry& e : entries) {
        // Mostly real symbols and lines, sometimes any bytes.
        const bool plain = in.byte() % 4 != 0;
        e.symbol = plain ? std::string(1, char('A' + in.byte() % 26)) + (in.byte() % 2 ? "E" : "") : in.text(3);
        e.line = plain ? std::string(1, "KLM"[in.byte() % 3]) : in.text(2);
        e.intensity = in.number(false);
    }
    std::string text;
    try {
        text = measurementFileText(header, entries);
    } catch (const AnalysisError&) {
        return 0;
    }
    MeasurementFile measurement;
    const WorkFileLines lines = cutMeasurementFile("extract.dat", text, measurement);
    XQ_REQUIRE(measurement.splitLines.empty(), "a line read as several records (line %d)",
               measurement.splitLines.front().line);
    XQ_REQUIRE(measurement.headerRecords.size() == std::size_t(headerRecordCount), "%zu header records",
               measurement.headerRecords.size());
    XQ_REQUIRE(lines.elem.size() == entries.size(), "%zu element records for %zu lines", lines.elem.size(),
               entries.size());
    for (std::size_t i = 0; i < entries.size(); ++i) {
        std::string symbol = lines.elem[i];
        while (!symbol.empty() && symbol.back() == ' ') symbol.pop_back();
        XQ_REQUIRE(symbol == entries[i].symbol, "entry %zu: symbol \"%s\" for \"%s\"", i, symbol.c_str(),
                   entries[i].symbol.c_str());
        XQ_REQUIRE(lines.line[i].find(entries[i].line) != std::string::npos, "entry %zu: line field \"%s\"", i,
                   lines.line[i].c_str());
        const std::string field = trimmed(lines.cps[i]);
        float value = 0;
        const auto [end, error] = std::from_chars(field.data(), field.data() + field.size(), value);
        XQ_REQUIRE(error == std::errc() && end == field.data() + field.size() &&
                       value == static_cast<float>(entries[i].intensity),
                   "entry %zu: intensity field \"%s\" for %g", i, field.c_str(), entries[i].intensity);
    }
    return 0;
}
