// The results of many analyses as a table for people, CSV or JSON for programs.
#pragma once

#include <optional>
#include <ostream>
#include <string>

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

}  // namespace xq
