/*
 * Turns the text of an EMSA/MAS spectrum file into an EmsaSpectrum, and an EmsaSpectrum back into
 * such text. Reading has two stages: one pass over the lines gathers the header texts, their line
 * numbers and the data values, and only then are these checked against each other and converted to
 * eV. The wait is needed because the meaning of one keyword hangs on others, as XPERCHAN does on
 * XUNITS, and headers may come in any order. A single table of optional numeric keywords serves
 * the reader and the writer, so both handle the same set. A fault ends the reading with an
 * AnalysisError that names the label and, where known, the line and keyword.
 */
#include "spectrum/emsa_file.h"

#include <cctype>
#include <cmath>

#include "core/checked_math.h"
#include "core/number_format.h"
#include "core/text.h"
#include "core/text_record.h"

namespace xq::spectrum {

namespace {

// The keywords every file must have.
constexpr const char* requiredKeywords[] = {"FORMAT", "VERSION", "TITLE",    "NPOINTS", "NCOLUMNS",
                                            "XUNITS", "YUNITS",  "DATATYPE", "XPERCHAN", "OFFSET"};
constexpr std::size_t maxColumns = 5;

// The optional numeric keywords and the field each fills.
struct NumericKeyword {
    const char* keyword;
    // A pointer to member, so that one loop can fill all these fields and another can write them.
    std::optional<double> EmsaSpectrum::*field;
    // The range a value must keep: positive refuses 0, notNegative lets it pass, and any takes
    // either sign.
    enum { any, notNegative, positive } sign;
};
// An entry added here is at once read, checked for its range, guarded against contradicting
// repeats and written out by emsaText, in the order of this table.
constexpr NumericKeyword numericKeywords[] = {
    {"BEAMKV", &EmsaSpectrum::beamKv, NumericKeyword::positive},
    {"PROBECUR", &EmsaSpectrum::probeCurrentNa, NumericKeyword::any},
    {"LIVETIME", &EmsaSpectrum::liveTimeS, NumericKeyword::notNegative},
    {"REALTIME", &EmsaSpectrum::realTimeS, NumericKeyword::notNegative},
    {"XTILTSTGE", &EmsaSpectrum::tiltDeg, NumericKeyword::any},
    {"YTILTSTGE", &EmsaSpectrum::yTiltDeg, NumericKeyword::any},
    {"ELEVANGLE", &EmsaSpectrum::takeOffDeg, NumericKeyword::any},
    {"AZIMANGLE", &EmsaSpectrum::azimuthDeg, NumericKeyword::any},
    {"SOLIDANGLE", &EmsaSpectrum::solidAngleSr, NumericKeyword::notNegative},
    {"FWHMMNKA", &EmsaSpectrum::fwhmMnKaEv, NumericKeyword::positive},
    {"TBEWIND", &EmsaSpectrum::berylliumWindowCm, NumericKeyword::notNegative},
    {"TAUWIND", &EmsaSpectrum::goldCm, NumericKeyword::notNegative},
    {"TDEADLYR", &EmsaSpectrum::deadLayerCm, NumericKeyword::notNegative},
    {"TACTLYR", &EmsaSpectrum::crystalCm, NumericKeyword::notNegative},
    {"TALWIND", &EmsaSpectrum::aluminiumWindowCm, NumericKeyword::notNegative},
    {"TPYWIND", &EmsaSpectrum::polymerWindowCm, NumericKeyword::notNegative},
    {"TBNWIND", &EmsaSpectrum::boronNitrideWindowCm, NumericKeyword::notNegative},
    {"TDIWIND", &EmsaSpectrum::diamondWindowCm, NumericKeyword::notNegative},
    {"THCWIND", &EmsaSpectrum::hydrocarbonWindowCm, NumericKeyword::notNegative},
};

// A keyword name cut to fit its field ahead of a unit, as writers shorten SOLIDANGLE to leave room
// for "-sR", is read as the full keyword.
std::string fullKeyword(std::string keyword) { return keyword == "SOLIDANGL" ? "SOLIDANGLE" : keyword; }

// True for a keyword whose value the reader interprets, which must therefore not come twice with
// two values; labels and comments a writer repeats are kept as first given.
bool isReadKeyword(const std::string& keyword) {
    for (const char* required : requiredKeywords)
        if (keyword == required) return true;
    for (const NumericKeyword& numeric : numericKeywords)
        if (keyword == numeric.keyword) return true;
    return keyword == "EDSDET" || keyword == "SPECTRUM" || keyword == "ENDOFDATA";
}

// EMSA fields may be padded with blanks, tabs or a stray line end.
std::string_view trimmed(std::string_view text) { return trimmedView(text, " \t\r\n"); }

// A header value "2.0 E-06", blanks before the exponent as some writers put them, read as "2.0E-06".
std::string withoutBlanksBeforeExponent(std::string_view text) {
    std::string joined(text);
    // In "2.0 E-06" the E is at index 4 and the mantissa ends at 2, so one character is erased
    // from index 3. The test for index 0 keeps exponent - 1 from wrapping round. Blanks after the
    // E stay.
    const std::size_t exponent = joined.find_first_of("Ee");
    if (exponent == std::string::npos || exponent == 0) return joined;
    const std::size_t mantissaEnd = joined.find_last_not_of(" \t", exponent - 1);
    if (mantissaEnd != std::string::npos && mantissaEnd + 1 < exponent) joined.erase(mantissaEnd + 1, exponent - mantissaEnd - 1);
    return joined;
}

// Reads one file. It keeps a view of the bytes and a reference to the label, not copies, so both
// must outlive it. read() adds to the members without clearing them, so a Reader serves for one
// call: a second would append the values again and miss the announced NPOINTS.
class Reader {
public:
    // A Ctrl-Z byte ends files written by old systems.
    // A UTF-8 byte-order mark before the first keyword is skipped.
    Reader(std::string_view bytes, const std::string& label)
        : bytes_(bytes.substr(0, bytes.find('\x1a'))), label_(label) {
        // With the mark left in place the first line would not begin with '#' and would be refused
        // as text before #SPECTRUM.
        if (bytes_.substr(0, 3) == "\xef\xbb\xbf") bytes_.remove_prefix(3);
    }

    // The pass has three states: header while dataLine is 0, data once it is set, and after the
    // data once dataEnded is true. The end of the file also ends the data, so a missing #ENDOFDATA
    // is accepted.
    EmsaSpectrum read() {
        std::size_t dataLine = 0;  // the #SPECTRUM line
        bool dataEnded = false;
        // A CR, a LF or the pair CR LF ends a line, in whatever mixture the file has them.
        for (std::size_t start = 0, number = 1; start < bytes_.size(); ++number) {
            std::size_t end = bytes_.find_first_of("\r\n", start);
            if (end == std::string_view::npos) end = bytes_.size();
            const std::string_view text = bytes_.substr(start, end - start);
            start = end + 1;
            // The pair CR LF is stepped over as one line end. Otherwise the LF would count as an
            // empty line of its own and the line numbers in messages would run at twice the true
            // ones.
            if (end < bytes_.size() && bytes_[end] == '\r' && start < bytes_.size() && bytes_[start] == '\n') ++start;
            const std::string_view content = trimmed(text);
            // Empty lines are skipped but still counted, as the loop header advances the number on
            // every continue.
            if (content.empty()) continue;
            if (content.front() == '#') {
                const auto [keyword, value] = keywordOf(content, number);
                // The first '#' line after #SPECTRUM closes the data. A #CHECKSUM does so as well
                // as #ENDOFDATA, and may also follow it; its value is not compared with anything.
                if (dataLine != 0 && !dataEnded) {
                    if (keyword != "ENDOFDATA" && keyword != "CHECKSUM")
                        fail(number, keyword, "a keyword inside the data (only #ENDOFDATA ends them)");
                    dataEnded = true;
                }
                if (keyword == "SPECTRUM") {
                    if (dataLine != 0) fail(number, keyword, "a second #SPECTRUM");
                    dataLine = number;
                    continue;
                }
                if (keyword == "ENDOFDATA" || keyword == "CHECKSUM") {
                    if (dataLine == 0) fail(number, keyword, "#" + keyword + " before #SPECTRUM");
                    continue;
                }
                if (dataLine != 0) fail(number, keyword, "a header keyword after the data");
                // The first value given stays. Repeats are compared as text, so OFFSET given as
                // "0" and then as "0.0" is refused, while the same text twice passes.
                if (const auto first = header_.find(keyword); first != header_.end()) {
                    if (isReadKeyword(keyword) && first->second != value)
                        fail(number, keyword, "given twice (first on line " + std::to_string(lineOf_[keyword]) + ")");
                    continue;
                }
                // The text and its line number are stored together, so header_ and lineOf_ hold
                // the same keywords; failAt and the number readers depend on that.
                header_[keyword] = std::string(value);
                lineOf_[keyword] = number;
                continue;
            }
            if (dataLine == 0) fail(number, "", "text before #SPECTRUM that is not a keyword line");
            if (dataEnded) fail(number, "", "values after the end of the data");
            readValues(content, number);
        }
        if (dataLine == 0) fail(0, "SPECTRUM", "no #SPECTRUM line: the file holds no data");
        return checked(dataLine);
    }

private:
    struct KeywordLine {
        std::string keyword;
        std::string_view value;
    };

    [[noreturn]] void fail(std::size_t line, const std::string& keyword, const std::string& what) const {
        std::string where = label_;
        if (line != 0) where += ", line " + std::to_string(line);
        if (!keyword.empty()) where += " (#" + keyword + ")";
        throw AnalysisError(where + ": " + what);
    }

    // For a keyword the header is known to hold: lineOf_.at would otherwise throw
    // std::out_of_range in place of the AnalysisError.
    [[noreturn]] void failAt(const std::string& keyword, const std::string& what) const {
        fail(lineOf_.at(keyword), keyword, what);
    }

    // "#KEYWORD -unit: value": the keyword is the text after '#' up to a blank, a dash or the first
    // colon, upper-cased; what follows it up to the colon is its unit.
    KeywordLine keywordOf(std::string_view content, std::size_t number) const {
        const std::size_t colon = content.find(':');
        // In "#XPERCHAN -eV: 10" the colon is at index 13, so the 12 characters after '#' give
        // "XPERCHAN -eV", which is then cut at the blank to XPERCHAN. Only the first colon divides
        // the line, so a title may hold colons itself.
        const std::string_view name = trimmed(content.substr(1, colon == std::string_view::npos ? std::string_view::npos : colon - 1));
        const std::size_t blank = name.find_first_of(" \t-");
        const std::string keyword = fullKeyword(upperCased(std::string(name.substr(0, blank))));
        if (keyword.empty() || keyword == "#") fail(number, "", "a keyword line without a keyword");
        // "##NAME" is a user-defined keyword; it is kept as "#NAME".
        for (std::size_t i = 0; i < keyword.size(); ++i) {
            const char c = keyword[i];
            if (!std::isalnum(static_cast<unsigned char>(c)) && c != '_' && !(c == '#' && i == 0))
                fail(number, "", "\"" + shownExcerpt(name) + "\" is not a keyword");
        }
        // These two keywords carry no value the reader uses, so they alone may come without a
        // colon.
        if (colon == std::string_view::npos) {
            if (keyword == "SPECTRUM" || keyword == "ENDOFDATA") return {keyword, {}};
            fail(number, keyword, "no colon after the keyword");
        }
        return {keyword, trimmed(content.substr(colon + 1))};
    }

    // The value of one number, refused when it is no decimal number or does not fit the stored form.
    double numberOf(std::string_view text, std::size_t line, const std::string& keyword) const {
        const std::optional<double> value = decimalValue(text);
        if (!value) fail(line, keyword, "\"" + shownExcerpt(text) + "\" is not a number");
        // A finite double can still be too large for the stored form, so being a number is not
        // enough.
        if (!fitsStoredForm(*value))
            fail(line, keyword, "\"" + shownExcerpt(text) + "\" is too large a number (magnitudes up to 3.4E38)");
        return *value;
    }

    void readValues(std::string_view content, std::size_t number) {
        std::size_t count = 0;
        for (std::size_t at = 0; at < content.size();) {
            // A comma, a blank or a tab each end an item, and empty items are passed over. "1,
            // 2,,3" therefore gives three values: a doubled comma does not stand for a 0.
            const std::size_t end = content.find_first_of(", \t", at);
            const std::string_view item = content.substr(at, end == std::string_view::npos ? std::string_view::npos : end - at);
            at = end == std::string_view::npos ? content.size() : end + 1;
            if (item.empty()) continue;  // blanks around a comma, a trailing comma
            values_.push_back(numberOf(item, number, "SPECTRUM"));
            ++count;
            // Values beyond any detector's channels (two a channel in XY pairs) are refused before
            // they fill the memory.
            if (values_.size() > 2 * mostChannels) {
                // An announced count beyond it is the fault to name.
                if (header_.count("NPOINTS")) {
                    // Parsed here directly and not through requiredNumber, so that an unreadable
                    // NPOINTS does not throw its own error and hide the excess of values.
                    const std::optional<double> points = decimalValue(trimmed(header_["NPOINTS"]));
                    if (points && *points > double(mostChannels)) refuseChannelCount();
                }
                fail(number, "SPECTRUM", "more than " + std::to_string(2 * mostChannels) +
                                             " values: no energy-dispersive detector has more than " +
                                             std::to_string(mostChannels) + " channels");
            }
        }
        // The counts of all recorded lines add up to values_.size(); checked() relies on this to
        // trace a value back to its line.
        valueLines_.push_back({number, count});
    }

    // Shared by the check while values are read and the check of the header. NPOINTS must be in
    // the header when it is called.
    [[noreturn]] void refuseChannelCount() const {
        failAt("NPOINTS", shownExcerpt(header_.at("NPOINTS")) + " channels: no energy-dispersive detector has more than " +
                              std::to_string(mostChannels));
    }

    std::string required(const std::string& keyword, std::size_t dataLine) const {
        const auto found = header_.find(keyword);
        // A missing keyword has no line of its own, so the message names the #SPECTRUM line, by
        // which the header should have been complete.
        if (found == header_.end()) fail(dataLine, keyword, "the required keyword #" + keyword + " is missing");
        return found->second;
    }

    double requiredNumber(const std::string& keyword, std::size_t dataLine) const {
        return numberOf(withoutBlanksBeforeExponent(required(keyword, dataLine)), lineOf_.at(keyword), keyword);
    }

    std::optional<double> optionalNumber(const std::string& keyword) const {
        const auto found = header_.find(keyword);
        // A keyword with nothing after its colon counts as not given, not as a bad number.
        if (found == header_.end() || found->second.empty()) return std::nullopt;
        return numberOf(withoutBlanksBeforeExponent(found->second), lineOf_.at(keyword), keyword);
    }

    EmsaSpectrum checked(std::size_t dataLine) {
        // Must come first. After it the lookups by header_[...] below find an entry and do not
        // insert an empty one, and failAt has a line to name.
        for (const char* keyword : requiredKeywords) required(keyword, dataLine);
        EmsaSpectrum spectrum;
        // Copies every keyword, also those that are not interpreted here.
        spectrum.keywords = header_;
        spectrum.title = header_["TITLE"];

        const std::string format = upperCased(header_["FORMAT"]);
        // A search from the back limited to position 0 tests how the text begins, so any wording
        // after either spelling is accepted.
        if (format.rfind("EMSA/MAS", 0) != 0 && format.rfind("EMSA/MSA", 0) != 0)
            failAt("FORMAT", "\"" + shownExcerpt(header_["FORMAT"]) + "\" is not the EMSA/MAS format");

        // The energy unit of XPERCHAN and OFFSET.
        const std::string units = upperCased(std::string(trimmed(header_["XUNITS"])));
        // The 0 does not reach a conversion: failAt does not return, so a unit that is not known
        // ends the reading.
        double perUnit = 0;
        if (units == "EV" || units == "ENERGY (EV)")
            perUnit = 1;
        else if (units == "KEV" || units == "ENERGY (KEV)")
            perUnit = 1000;
        else
            failAt("XUNITS", "\"" + shownExcerpt(header_["XUNITS"]) + "\" is not an energy unit (eV or keV)");
        // In eV the values must still fit the stored form.
        const auto inEv = [&](const char* keyword) {
            // The check is repeated after the conversion because the factor can carry a value over
            // the limit: 1E36 keV passes as written, but is 1E39 eV.
            const double value = requiredNumber(keyword, dataLine) * perUnit;
            if (!fitsStoredForm(value))
                failAt(keyword, "\"" + shownExcerpt(header_[keyword]) + "\" " + header_["XUNITS"] +
                                    " is too large a number in eV (magnitudes up to 3.4E38)");
            return value;
        };
        spectrum.gainEv = inEv("XPERCHAN");
        spectrum.offsetEv = inEv("OFFSET");
        // Tested ahead of the narrowest width so that a zero or negative width gets a message of
        // its own.
        if (!(spectrum.gainEv > 0))
            failAt("XPERCHAN", "the channel width " + shownExcerpt(header_["XPERCHAN"]) + " is not above 0");
        if (spectrum.gainEv < narrowestChannelEv)
            failAt("XPERCHAN", "channels of " + shownExcerpt(header_["XPERCHAN"]) + " " + header_["XUNITS"] +
                                   ": no energy-dispersive detector has channels narrower than 0.5 eV");

        const double points = requiredNumber("NPOINTS", dataLine);
        const double columns = requiredNumber("NCOLUMNS", dataLine);
        // A whole number of at least 1, and by the next check at most mostChannels: both must hold
        // before the cast to std::size_t further down. 1024.5 is refused here.
        if (points < 1 || points != std::floor(points))
            failAt("NPOINTS", "\"" + shownExcerpt(header_["NPOINTS"]) + "\" is not a number of points");
        if (points > double(mostChannels)) refuseChannelCount();
        if (columns < 1 || columns > double(maxColumns) || columns != std::floor(columns))
            failAt("NCOLUMNS", "\"" + shownExcerpt(header_["NCOLUMNS"]) + "\" is not 1 to 5 columns");
        const std::string type = upperCased(std::string(trimmed(header_["DATATYPE"])));
        if (type != "Y" && type != "XY")
            failAt("DATATYPE", "\"" + shownExcerpt(header_["DATATYPE"]) + "\" is neither Y nor XY");
        const bool pairs = type == "XY";
        // The values of a line need not fill NCOLUMNS (nor are they cut at it): only XY pairs must be whole.
        for (const ValueLine& line : valueLines_) {
            // Checked line by line, as the total alone would not show it: two lines of three
            // values make an even six, yet the fourth value, an X or a Y by its place in its own
            // line, would be paired across the break.
            if (pairs && line.count % 2 != 0)
                fail(line.number, "DATATYPE", "an X value without its Y value (DATATYPE XY)");
        }

        const std::size_t read = pairs ? values_.size() / 2 : values_.size();
        // With XY data 2048 values make 1024 points. A difference either way is refused, so a file
        // cut short does not pass as a shorter spectrum.
        if (read != static_cast<std::size_t>(points))
            failAt("NPOINTS", shownExcerpt(header_["NPOINTS"]) + " points announced, " + std::to_string(read) + " read");
        spectrum.counts.resize(read);
        std::size_t valueLine = 0, valuesBefore = 0;  // to name the line of a bad value
        // Walks forward until the line holding the index is reached. With four values a line,
        // index 5 passes the first line (0 + 4 <= 5) and stops at the second (4 + 4 > 5). The
        // position is kept between calls, so a later call must not ask for an earlier index; here
        // each call leads straight to a throw.
        const auto lineOfValue = [&](std::size_t index) {
            while (valueLine < valueLines_.size() && valuesBefore + valueLines_[valueLine].count <= index)
                valuesBefore += valueLines_[valueLine++].count;
            return valueLines_[valueLine].number;
        };
        for (std::size_t i = 0; i < read; ++i) {
            // In XY data point i has its X at 2i and its Y at 2i + 1, so point 3 takes its count
            // from index 7.
            const std::size_t at = pairs ? 2 * i + 1 : i;
            const double count = values_[at];
            if (count < 0)
                fail(lineOfValue(at), "SPECTRUM", "the count of channel " + std::to_string(i) + " is negative");
            spectrum.counts[i] = count;
            if (pairs) {
                // The X column must be the energies XPERCHAN and OFFSET give, in the same unit.
                const double x = values_[2 * i] * perUnit;
                // Half a channel of leeway allows for rounded energies. For a channel expected at
                // 50 eV with a width of 10 eV, an X from 45 to 55 eV is accepted. This needs
                // gainEv and offsetEv to be set already.
                if (!(std::fabs(x - spectrum.channelEnergyEv(i)) <= 0.5 * spectrum.gainEv))
                    fail(lineOfValue(2 * i), "XUNITS",
                         "the energy " + std::to_string(values_[2 * i]) + " of channel " + std::to_string(i) +
                             " does not follow from #OFFSET and #XPERCHAN in " + header_["XUNITS"]);
            }
        }

        for (const NumericKeyword& numeric : numericKeywords) {
            const std::optional<double> value = optionalNumber(numeric.keyword);
            // The range checks apply only to values that were given; an absent keyword leaves its
            // field empty. The numbers are stored as written, since perUnit concerns only the
            // energy scale and the X column.
            if (value && numeric.sign == NumericKeyword::positive && !(*value > 0))
                failAt(numeric.keyword, "the value is not above 0");
            if (value && numeric.sign == NumericKeyword::notNegative && *value < 0)
                failAt(numeric.keyword, "the value is negative");
            spectrum.*numeric.field = value;
        }
        if (const auto found = header_.find("EDSDET"); found != header_.end() && !found->second.empty())
            spectrum.detectorType = found->second;
        return spectrum;
    }

    struct ValueLine {
        std::size_t number;
        std::size_t count;
    };

    std::string_view bytes_;
    const std::string& label_;
    std::map<std::string, std::string> header_;
    // The line on which each keyword of header_ was first given, for messages.
    std::map<std::string, std::size_t> lineOf_;
    std::vector<double> values_;
    std::vector<ValueLine> valueLines_;
};

// 17 significant digits are enough to tell any two doubles apart, so a written value can be read
// back unchanged.
std::string numberText(double value) { return generalText(value, 17); }

}  // namespace

// The Reader lives only for this expression, so the view and the reference it keeps do not outlast
// the caller's arguments.
EmsaSpectrum readEmsa(std::string_view bytes, const std::string& label) { return Reader(bytes, label).read(); }

// The output has one fixed form, whatever form the spectrum was read from: energies in eV,
// DATATYPE Y, one column. It is built from the fields and not from the stored keywords, so a
// changed field is what gets written, and keywords that have no field are left out.
std::string emsaText(const EmsaSpectrum& spectrum) {
    std::string text;
    const auto line = [&](const std::string& keyword, const std::string& value) {
        text += "#" + keyword;
        // Pads the keyword to 12 characters so that the colons line up: TITLE gets 7 blanks. A
        // keyword of 12 characters or more still gets one.
        text.append(keyword.size() < 12 ? 12 - keyword.size() : 1, ' ');
        text += ": " + value + "\n";
    };
    line("FORMAT", "EMSA/MAS Spectral Data File");
    line("VERSION", "1.0");
    line("TITLE", spectrum.title);
    line("NPOINTS", std::to_string(spectrum.counts.size()));
    line("NCOLUMNS", "1");
    line("XUNITS", "eV");
    line("YUNITS", "counts");
    line("DATATYPE", "Y");
    line("XPERCHAN", numberText(spectrum.gainEv));
    line("OFFSET", numberText(spectrum.offsetEv));
    if (spectrum.detectorType) line("EDSDET", *spectrum.detectorType);
    // Empty fields are left out altogether, so reading the text again leaves them empty and does
    // not turn them into 0.
    for (const NumericKeyword& numeric : numericKeywords)
        if (const std::optional<double>& value = spectrum.*numeric.field) line(numeric.keyword, numberText(*value));
    text += "#SPECTRUM    : Spectral Data Starts Here\n";
    // One value a line, in agreement with the NCOLUMNS of 1 above; NPOINTS was taken from the size
    // of the same vector, so the two counts agree on reading.
    for (const double count : spectrum.counts) text += numberText(count) + "\n";
    text += "#ENDOFDATA   : \n";
    return text;
}

}  // namespace xq::spectrum
