// The element table built from the work files' records: each entry read and identified by the
// program's table form, with the refusals that name the measurement-file line.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

#include "core/element_identity.h"
#include "core/elements.h"
#include "core/measurement_file.h"
#include "core/records.h"

namespace xq {

/// Reads elem.dat, line.dat and cps.dat in step for entries 1 to elementCount and identifies
/// each entry. Refuses a measurement file with a line read as several records, more than
/// 16 entries, and an intensity that does not stand alone on its cps.dat line.
ElementTable readElementTable(const std::filesystem::path& directory, int elementCount, const ElementTableForm& form,
                              const MeasurementFile& measurement);

/// The element table that the work files cut in memory give, exactly as they would read back
/// from disk (elementCount being the number of records of elem.dat).
ElementTable elementTableFromWorkFiles(const WorkFileLines& lines, const ElementTableForm& form,
                                      const MeasurementFile& measurement);

/// Identifies entries 1 to elementCount from the records of elem.dat, line.dat and cps.dat
/// (at least elementCount of each), with the refusals of readElementTable.
ElementTable elementTableFromRecords(const std::vector<std::string>& symbols, const std::vector<std::string>& lines,
                                     const std::vector<std::string>& intensities, int elementCount,
                                     const ElementTableForm& form, const MeasurementFile& measurement);

/// One element line given as values: element Z, its line family and its intensity.
struct ElementLine {
    int atomicNumber = 0;
    LineFamily family = LineFamily::K;
    float intensity = 0;
};

/// The element table of lines given as values (a fitted spectrum's): each entry as the program
/// identifies the element line "SY L" of a measurement file that holds it (the upper-case symbol in
/// two columns, the line letter and two blanks), without that text being written and read back;
/// more than 16 lines are refused as in a file.
ElementTable elementTableOfLines(const std::vector<ElementLine>& lines, const ElementTableForm& form,
                                 const MeasurementFile& measurement);

}  // namespace xq
