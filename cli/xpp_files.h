// XPP on measurement files: `xquant zafquant --model xpp [options] FILE...`.
#pragma once

#include <cstddef>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

#include "cli/subcommand.h"
#include "cli/xpp_command_line.h"
#include "xpp/xpp.h"

namespace xq {

class AnalysisSource;

/// One file quantified by XPP: the setup and result of the model, and the per cents the writers show.
struct XppFileResult {
    std::string file;
    xpp::QuantificationSetup setup;
    xpp::QuantificationResult result;
    std::vector<float> weightFraction;  ///< normalised as asked, else as computed
    std::vector<float> atomicPercent;
    std::vector<float> oxidePercent;    ///< cations with an oxygen ratio; else 0
    std::vector<double> oxygenPerAtom;
};

/// One file quantified as `xquant zafquant --model xpp FILE` quantifies it, with the options of
/// `line` (its operands are not read): a measurement file with its Cond.dat (and spt.dat for
/// standardless k-ratios), or the analysis `source` gives; notes go to `err`. AnalysisError when
/// it cannot be quantified.
XppFileResult quantifyXppFile(const XppCommandLine& line, const std::string& file, const AnalysisSource* source,
                              std::ostream& err);

/// "measured", "difference" or "stoichiometry".
const char* xppOriginLabel(xpp::ElementOrigin origin);

/// The numbers of element i's JSON record after its texts (symbol, origin, line), by key in the
/// order written: the k-ratio and factors of a measured element, mass fraction, weight and atomic
/// per cents, and the oxygen ratio and oxide per cent of a cation with oxygen (`oxides`).
std::vector<std::pair<const char*, double>> xppElementValuesOf(const XppFileResult& q, bool oxides, std::size_t i);

/// Runs the XPP quantification of measurement files; `arguments` begin with the method.
int runXppFiles(const std::vector<std::string>& arguments, const CommandStreams& streams);

/// The same on spectra in place of measurement files (--lines or --elements): each fitted, its
/// net counts through zafquant's first stage, or taken as k-ratios with --kratios.
int runXppOnSpectra(const std::vector<std::string>& arguments, const CommandStreams& streams);

}  // namespace xq
