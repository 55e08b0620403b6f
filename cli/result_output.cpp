/*
 * Turns quantified analyses into a table for reading, or into CSV or JSON for programs. One column
 * list, built from the run's options, supplies the CSV headings, the JSON keys and the table
 * cells, so the three formats take their values from the same place. A run calls begin, then write
 * once per analysis, then end; write sends each analysis to the stream at once and keeps only a
 * count of those written, which decides the separators. Entries are numbered from 1 to
 * elementCount throughout.
 */
#include "cli/result_output.h"

#include <algorithm>
#include <cstdio>
#include <functional>
#include <vector>

#include "core/checked_math.h"
#include "core/derived_shares.h"
#include "core/text.h"
#include "xquant/map_files.h"
#include "cli/output_text.h"

namespace xq {

namespace {

/// What one numeric column shows of entry i.
struct ValueColumn {
    const char* key;      ///< CSV heading and JSON name
    const char* heading;  ///< table heading; nullptr: not in the table
    int decimals;         ///< in the table; 0: five significant digits
    std::function<float(const QuantifiedFile&, int)> value;
};

// The same index serves the element table and the result rows, so rows must reach index
// elementCount; the loops here leave entry 0 out.
const ResultRow& rowOf(const QuantifiedFile& q, int i) { return q.result.rows[static_cast<std::size_t>(i)]; }

// The order of the pushes is the column order in every format. Which columns appear depends on the
// run's options and not on an analysis, which keeps a CSV heading in step with all its rows. The
// lambdas capture nothing, so a list stays usable after `columns` is gone.
std::vector<ValueColumn> valueColumnsOf(const OutputColumns& columns) {
    const MethodOptions& options = columns.options;
    std::vector<ValueColumn> list;
    // With k-ratio input only the table heading and its decimals change; the key stays "intensity"
    // for programs.
    list.push_back({"intensity", options.kRatioInput ? "Measured k" : "Intensity",
                    options.kRatioInput ? 4 : 2,
                    [](const QuantifiedFile& q, int i) { return q.analysis->table[i].intensity; }});
    const auto kRatio = [](const QuantifiedFile& q, int i) { return rowOf(q, i).kRatio; };
    // The method's own values, in the order of its row's fields.
    const unsigned fields = methodDefinition(options.method).resultFields;
    // Left out for k-ratio input, where the first column already shows the measured k.
    if ((fields & kRatioField) && !options.kRatioInput) list.push_back({"kRatio", "K-ratio", 4, kRatio});
    // One bit of the group is enough to bring in all four columns.
    if (fields & zafFactorFields) {
        list.push_back({"zFactor", "[Z]", 4, [](const QuantifiedFile& q, int i) { return rowOf(q, i).zFactor; }});
        list.push_back({"aFactor", "[A]", 4, [](const QuantifiedFile& q, int i) { return rowOf(q, i).aFactor; }});
        list.push_back({"fFactor", "[F]", 4, [](const QuantifiedFile& q, int i) { return rowOf(q, i).fFactor; }});
        list.push_back({"zafFactor", "[ZAF]", 4, [](const QuantifiedFile& q, int i) {
                            return zafProductOf(rowOf(q, i));
                        }});
    }
    if (fields & passFactorFields) {
        // These three come from arrays of the result that run parallel to its rows, not from the
        // rows themselves.
        list.push_back({"stoppingPowerFactor", "[S]", 0, [](const QuantifiedFile& q, int i) {
                            return q.result.stoppingPower[static_cast<std::size_t>(i)];
                        }});
        list.push_back({"absorptionFactor", "[f]", 0, [](const QuantifiedFile& q, int i) {
                            return q.result.absorptionFactor[static_cast<std::size_t>(i)];
                        }});
        list.push_back({"fluorescenceFactor", "[F]", 0, [](const QuantifiedFile& q, int i) {
                            return q.result.fluorescenceFactor[static_cast<std::size_t>(i)];
                        }});
    }
    if (fields & peakRatioField)
        list.push_back({"peakRatio", "P(1)/P(N)", 4,
                        [](const QuantifiedFile& q, int i) { return rowOf(q, i).peakRatio; }});
    // Having no table heading, the fraction goes to CSV and JSON only; a table reader sees 0.25 as
    // 25.000 in the next column.
    list.push_back({"weightFraction", nullptr, 0,
                    [](const QuantifiedFile& q, int i) { return rowOf(q, i).weightFraction; }});
    list.push_back({"weightPercent", "Weight %", 3, [](const QuantifiedFile& q, int i) {
                        return storeFloat(100.0 * rowOf(q, i).weightFraction, "the weight per cent");
                    }});
    // The optional is read without a test, so in a run that asks for uncertainties each analysis
    // passed in must carry them.
    if (columns.uncertainty)
        list.push_back({"weightPercentSigma", "+/-", 3, [](const QuantifiedFile& q, int i) {
                            return q.uncertainty->weightPercent[static_cast<std::size_t>(i)];
                        }});
    list.push_back({"atomicPercent", "Atomic %", 3,
                    [](const QuantifiedFile& q, int i) { return rowOf(q, i).atomicPercent; }});
    if (columns.uncertainty)
        list.push_back({"atomicPercentSigma", "+/-", 3, [](const QuantifiedFile& q, int i) {
                            return q.uncertainty->atomicPercent[static_cast<std::size_t>(i)];
                        }});
    if (columns.oxides) {
        list.push_back({"oxygenRatio", "O/atom", 2,
                        [](const QuantifiedFile& q, int i) { return q.analysis->table[i].oxygenRatio; }});
        list.push_back({"oxidePercent", "Oxide %", 3,
                        [](const QuantifiedFile& q, int i) { return rowOf(q, i).oxidePercent; }});
    }
    return list;
}

/// Sum of the weight per cents, in list order.
float totalWeightPercent(const QuantifiedFile& q) {
    // Each per cent is rounded to float before it is added, and the sum again after each step, so
    // the total follows the values of the weightPercent column: 0.5 and 0.25 give 50, then 75.
    // Summing in double or in another order could change the last digits.
    float total = 0;
    for (int i = 1; i <= q.analysis->table.elementCount; ++i)
        total = storeFloat(total + static_cast<double>(
                                       storeFloat(100.0 * rowOf(q, i).weightFraction, "the weight per cent")),
                           "the total weight per cent");
    return total;
}

// A table cell: `decimals` decimals, or five significant digits for a column of none.
std::string cellText(float value, int decimals) {
    // With 0 decimals 12345.678 becomes 12346 and 0.000012345678 becomes 1.2346e-05, so factors of
    // very different size stay readable.
    if (decimals > 0) return fixed(value, decimals);
    char buffer[64];
    std::snprintf(buffer, sizeof buffer, "%.5g", static_cast<double>(value));
    return buffer;
}

const char* spectrometerName(Spectrometer spectrometer) {
    return spectrometer == Spectrometer::energyDispersive ? "eds" : "wds";
}

}  // namespace

// begin and write both ask this, so the CSV heading and its rows gain the total column together.
bool hasAnalyticalTotal(const MethodOptions& options) {
    return options.method == Method::zafquant || options.kRatioInput;
}

std::vector<std::pair<const char*, float>> elementValuesOf(const OutputColumns& columns, const QuantifiedFile& q,
                                                           int i) {
    // The list is rebuilt on each call and dropped at the end; the returned keys stay valid
    // because they point to string literals.
    std::vector<std::pair<const char*, float>> values;
    for (const ValueColumn& column : valueColumnsOf(columns)) values.emplace_back(column.key, column.value(q, i));
    return values;
}

std::optional<float> totalWeightPercentOf(const OutputColumns& columns, const QuantifiedFile& q) {
    if (!hasAnalyticalTotal(columns.options)) return std::nullopt;
    return totalWeightPercent(q);
}

// The stream is held by reference and must outlive the writer; the columns are copied.
ResultWriter::ResultWriter(std::ostream& out, OutputFormat format, const OutputColumns& columns)
    : out_(out), format_(format), columns_(columns) {}

void ResultWriter::begin() {
    if (format_ == OutputFormat::json) out_ << "[";
    if (format_ != OutputFormat::csv) return;
    // These four names must match, in number and order, the fields write puts before the column
    // values.
    out_ << "file,method,symbol,line";
    for (const ValueColumn& column : valueColumnsOf(columns_)) out_ << ',' << column.key;
    if (hasAnalyticalTotal(columns_.options)) out_ << ",totalWeightPercent";
    out_ << '\n';
}

void ResultWriter::write(const QuantifiedFile& q) {
    const std::vector<ValueColumn> columns = valueColumnsOf(columns_);
    const ElementTable& table = q.analysis->table;
    const bool withTotal = hasAnalyticalTotal(columns_.options);
    const char* method = methodName(columns_.options.method);

    if (format_ == OutputFormat::csv) {
        // The total belongs to the whole analysis and is repeated on each of its rows. The comma
        // is part of the text, so a run without a total gets no empty last field.
        const std::string total = withTotal ? "," + floatText(totalWeightPercent(q)) : "";
        for (int i = 1; i <= table.elementCount; ++i) {
            out_ << csvField(q.file) << ',' << method << ',' << csvField(trimmedRight(table[i].symbol)) << ','
                 << csvField(trimmedRight(table[i].lineName));
            for (const ValueColumn& column : columns) out_ << ',' << floatText(column.value(q, i));
            out_ << total << '\n';
        }
    } else if (format_ == OutputFormat::json) {
        // The separator goes before each object, so no comma is left after the last one.
        out_ << (written_ ? ",\n" : "\n") << "{\"file\": " << jsonString(q.file) << ", \"method\": \"" << method
             << "\", \"voltageKv\": " << floatText(q.analysis->conditions.voltageKv)
             << ", \"tiltDeg\": " << floatText(q.tiltDeg) << ", \"takeOffDeg\": " << floatText(q.takeOffDeg);
        // The bytes are inserted without quoting, so the helper's text must already be valid JSON.
        if (const std::string bytes = fileBytesIfNotUtf8(q.file); !bytes.empty()) out_ << ", \"fileBytes\": " << bytes;
        if (columns_.options.method == Method::microquant)
            out_ << ", \"spectrometer\": \"" << spectrometerName(columns_.options.spectrometer) << "\"";
        if (columns_.options.kRatioInput) out_ << ", \"kRatioInput\": true";
        out_ << ", \"elements\": [";
        for (int i = 1; i <= table.elementCount; ++i) {
            out_ << (i > 1 ? ", " : "") << "{\"symbol\": " << jsonString(trimmedRight(table[i].symbol))
                 << ", \"line\": " << jsonString(trimmedRight(table[i].lineName));
            for (const auto& [key, value] : elementValuesOf(columns_, q, i))
                out_ << ", \"" << key << "\": " << floatText(value);
            out_ << "}";
        }
        out_ << "]";
        if (withTotal) out_ << ", \"totalWeightPercent\": " << floatText(totalWeightPercent(q));
        out_ << "}";
    } else {
        // All cells are made before any is written, since a column's width depends on its longest
        // cell.
        std::vector<std::vector<std::string>> cells;
        std::vector<std::string> headings = {"Element", "Line"};
        for (const ValueColumn& column : columns)
            if (column.heading) headings.push_back(column.heading);
        cells.push_back(headings);
        for (int i = 1; i <= table.elementCount; ++i) {
            std::vector<std::string> row = {trimmedRight(table[i].symbol), trimmedRight(table[i].lineName)};
            // The same heading test as above keeps each row as long as the headings, which the
            // indexing of widths relies on.
            for (const ValueColumn& column : columns)
                if (column.heading) row.push_back(cellText(column.value(q, i), column.decimals));
            cells.push_back(row);
        }
        std::vector<std::size_t> widths(headings.size(), 0);
        for (const auto& row : cells)
            for (std::size_t c = 0; c < row.size(); ++c) widths[c] = std::max(widths[c], row[c].size());

        if (written_) out_ << '\n';
        out_ << q.file << ": " << method << ", " << floatText(q.analysis->conditions.voltageKv) << " kV";
        if (columns_.options.method == Method::microquant)
            out_ << ", " << (columns_.options.spectrometer == Spectrometer::energyDispersive ? "EDS" : "WDS");
        if (columns_.options.kRatioInput) out_ << ", from measured k-ratios";
        out_ << '\n';
        for (const auto& row : cells) {
            for (std::size_t c = 0; c < row.size(); ++c) {
                // Cannot wrap below zero, as the width is the column's maximum: under "Weight %"
                // (8) the cell 12.345 (6) gets 2 spaces in front.
                const std::size_t pad = widths[c] - row[c].size();
                // Texts to the left, numbers to the right of their column.
                if (c < 2)
                    out_ << row[c] << std::string(pad, ' ');
                else
                    out_ << std::string(pad, ' ') << row[c];
                out_ << (c + 1 < row.size() ? "  " : "");
            }
            out_ << '\n';
        }
        if (withTotal) out_ << "Total weight %: " << fixed(totalWeightPercent(q), 3) << '\n';
    }
    // Counted last, so the tests above see only the analyses written before this one.
    ++written_;
}

void ResultWriter::end() {
    // A run without analyses closes to an empty array, [] on one line.
    if (format_ == OutputFormat::json) out_ << (written_ ? "\n]\n" : "]\n");
    out_.flush();
}

}  // namespace xq
