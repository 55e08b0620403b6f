// The validation report on measured k-ratios as Markdown, and the data and gnuplot script of its
// plots of the ratio against overvoltage.
#pragma once

#include <string>
#include <vector>

#include "validation/database_validation.h"

namespace xq {

/// The line families, in the order the report shows them.
inline constexpr const char* reportFamilies[] = {"K", "L", "M"};

/// Plots show ratios in this range; ratios outside it are drawn at its border.
inline constexpr float plotRatioLow = 0.7f;
inline constexpr float plotRatioHigh = 1.3f;

/// File name of the plot of a family's rows ("validation-K.png"), beside the report.
std::string plotFileName(const std::string& family);

/// The report page. `databaseName` is the file name the page cites.
std::string validationReport(const std::vector<ValidatedRow>& rows, const std::string& databaseName);

/// gnuplot data of one correction's rows of one family: overvoltage, ratio (clipped to the plot
/// range) and 1 where it was clipped, else 0; one line per evaluated row, in file order.
std::string plotData(const std::vector<ValidatedRow>& rows, Correction correction, const std::string& family);

/// File name of plotData's file for a correction and family ("zafquant-K.dat").
std::string plotDataFileName(Correction correction, const std::string& family);

/// gnuplot script that reads the data files from dataDirectory and writes the plots to
/// plotDirectory; a series without points is left out.
std::string gnuplotScript(const std::vector<ValidatedRow>& rows, const std::string& dataDirectory,
                          const std::string& plotDirectory);

}  // namespace xq
