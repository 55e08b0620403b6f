// The results of many analyses as a table for people, CSV or JSON for programs.
#pragma once

#include <optional>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

#include "cli/option_readers.h"
#include "xquant/xquant.h"

namespace xq {

/// What every analysis of one run shows beside the method's own factors.
struct OutputColumns {
    MethodOptions options;
    bool oxides = false;       ///< oxygen ratio and oxide per cent
    bool uncertainty = false;  ///< one-sigma counting uncertainties of weight and atomic per cent
};

/// One quantified analysis.
struct QuantifiedFile {
    std::string file;
    const Analysis* analysis = nullptr;
    MethodResult result;
    std::optional<CountingUncertainty> uncertainty;
    float tiltDeg = 0, takeOffDeg = 0;  ///< the angles as Cond.dat gives them, in degrees
};

/// Writes the analyses of one run in one format: begin, one call per file, end.
class ResultWriter {
public:
    ResultWriter(std::ostream& out, OutputFormat format, const OutputColumns& columns);
    void begin();
    void write(const QuantifiedFile& quantified);
    void end();

private:
    std::ostream& out_;
    OutputFormat format_;
    OutputColumns columns_;
    int written_ = 0;
};

/// True for the runs whose weight per cents need not add up to 100: zafquant and k-ratio input.
bool hasAnalyticalTotal(const MethodOptions& options);

/// The values the record of element i (1-based) holds in every writer, by key in column order:
/// intensity, the method's factors, weight fraction and per cents as `columns` ask.
std::vector<std::pair<const char*, float>> elementValuesOf(const OutputColumns& columns, const QuantifiedFile& q,
                                                           int i);

/// The total weight per cent of the runs that have an analytical total.
std::optional<float> totalWeightPercentOf(const OutputColumns& columns, const QuantifiedFile& q);

}  // namespace xq
