#include "spectrum/emsa_file.h"

#include <cctype>
#include <charconv>
#include <cmath>
#include <cstdio>

#include "core/checked_math.h"
#include "core/text.h"

namespace xq::spectrum {

namespace {

// The keywords every file must have.
constexpr const char* requiredKeywords[] = {"FORMAT", "VERSION", "TITLE",    "NPOINTS", "NCOLUMNS",
                                            "XUNITS", "YUNITS",  "DATATYPE", "XPERCHAN", "OFFSET"};
constexpr std::size_t maxColumns = 5;

// EMSA fields may be padded with blanks, tabs or a stray line end.
std::string_view trimmed(std::string_view text) { return trimmedView(text, " \t\r\n"); }

/// A decimal number filling the whole text (an optional sign, E-notation), or none.
std::optional<double> numberIn(std::string_view text) {
    text = trimmed(text);
    if (!text.empty() && text.front() == '+') text.remove_prefix(1);
    if (text.empty() || text.front() == '+') return std::nullopt;
    double value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (error != std::errc() || end != text.data() + text.size()) return std::nullopt;
    return value;
}

class Reader {
public:
    // A Ctrl-Z byte ends files written by old systems.
    // A UTF-8 byte-order mark before the first keyword is skipped.
    Reader(std::string_view bytes, const std::string& label)
        : bytes_(bytes.substr(0, bytes.find('\x1a'))), label_(label) {
        if (bytes_.substr(0, 3) == "\xef\xbb\xbf") bytes_.remove_prefix(3);
    }

    EmsaSpectrum read() {
        std::size_t dataLine = 0;  // the #SPECTRUM line
        bool dataEnded = false;
        for (std::size_t start = 0, number = 1; start < bytes_.size(); ++number) {
            std::size_t end = bytes_.find('\n', start);
            if (end == std::string_view::npos) end = bytes_.size();
            std::string_view text = bytes_.substr(start, end - start);
            start = end + 1;
            if (!text.empty() && text.back() == '\r') text.remove_suffix(1);
            const std::string_view content = trimmed(text);
            if (content.empty()) continue;
            if (content.front() == '#') {
                const auto [keyword, value] = keywordOf(content, number);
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
                if (header_.count(keyword)) fail(number, keyword, "given twice (first on line " +
                                                                      std::to_string(lineOf_[keyword]) + ")");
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

    // "#KEYWORD -unit: value": the keyword is the text after '#' up to a blank, a dash or the first
    // colon, upper-cased; what follows it up to the colon is its unit.
    KeywordLine keywordOf(std::string_view content, std::size_t number) const {
        const std::size_t colon = content.find(':');
        const std::string_view name = trimmed(content.substr(1, colon == std::string_view::npos ? std::string_view::npos : colon - 1));
        const std::size_t blank = name.find_first_of(" \t-");
        const std::string keyword = upperCased(std::string(name.substr(0, blank)));
        if (keyword.empty() || keyword == "#") fail(number, "", "a keyword line without a keyword");
        // "##NAME" is a user-defined keyword; it is kept as "#NAME".
        for (std::size_t i = 0; i < keyword.size(); ++i) {
            const char c = keyword[i];
            if (!std::isalnum(static_cast<unsigned char>(c)) && c != '_' && !(c == '#' && i == 0))
                fail(number, "", "\"" + std::string(name) + "\" is not a keyword");
        }
        if (colon == std::string_view::npos) {
            if (keyword == "SPECTRUM" || keyword == "ENDOFDATA") return {keyword, {}};
            fail(number, keyword, "no colon after the keyword");
        }
        return {keyword, trimmed(content.substr(colon + 1))};
    }

    void readValues(std::string_view content, std::size_t number) {
        std::size_t count = 0;
        for (std::size_t at = 0; at < content.size();) {
            const std::size_t end = content.find_first_of(", \t", at);
            const std::string_view item = content.substr(at, end == std::string_view::npos ? std::string_view::npos : end - at);
            at = end == std::string_view::npos ? content.size() : end + 1;
            if (item.empty()) continue;  // blanks around a comma, a trailing comma
            const auto value = numberIn(item);
            if (!value) fail(number, "SPECTRUM", "\"" + std::string(item) + "\" is not a number");
            values_.push_back(*value);
            ++count;
        }
        valueLines_.push_back({number, count});
    }

    std::string required(const std::string& keyword, std::size_t dataLine) const {
        const auto found = header_.find(keyword);
        if (found == header_.end()) fail(dataLine, keyword, "the required keyword #" + keyword + " is missing");
        return found->second;
    }

    double requiredNumber(const std::string& keyword, std::size_t dataLine) const {
        const std::string text = required(keyword, dataLine);
        const auto value = numberIn(text);
        if (!value || !std::isfinite(*value))
            fail(lineOf_.at(keyword), keyword, "\"" + text + "\" is not a number");
        return *value;
    }

    std::optional<double> optionalNumber(const std::string& keyword) const {
        const auto found = header_.find(keyword);
        if (found == header_.end() || found->second.empty()) return std::nullopt;
        const auto value = numberIn(found->second);
        if (!value || !std::isfinite(*value))
            fail(lineOf_.at(keyword), keyword, "\"" + found->second + "\" is not a number");
        return value;
    }

    EmsaSpectrum checked(std::size_t dataLine) {
        for (const char* keyword : requiredKeywords) required(keyword, dataLine);
        EmsaSpectrum spectrum;
        spectrum.keywords = header_;
        spectrum.title = header_["TITLE"];

        const std::string format = upperCased(header_["FORMAT"]);
        if (format.rfind("EMSA/MAS", 0) != 0 && format.rfind("EMSA/MSA", 0) != 0)
            fail(lineOf_["FORMAT"], "FORMAT", "\"" + header_["FORMAT"] + "\" is not the EMSA/MAS format");

        // The energy unit of XPERCHAN and OFFSET.
        const std::string units = upperCased(std::string(trimmed(header_["XUNITS"])));
        double perUnit = 0;
        if (units == "EV" || units == "ENERGY (EV)")
            perUnit = 1;
        else if (units == "KEV" || units == "ENERGY (KEV)")
            perUnit = 1000;
        else
            fail(lineOf_["XUNITS"], "XUNITS", "\"" + header_["XUNITS"] + "\" is not an energy unit (eV or keV)");
        spectrum.gainEv = requiredNumber("XPERCHAN", dataLine) * perUnit;
        spectrum.offsetEv = requiredNumber("OFFSET", dataLine) * perUnit;
        if (!(spectrum.gainEv > 0))
            fail(lineOf_["XPERCHAN"], "XPERCHAN", "the channel width " + header_["XPERCHAN"] + " is not above 0");

        const double points = requiredNumber("NPOINTS", dataLine);
        const double columns = requiredNumber("NCOLUMNS", dataLine);
        if (points < 1 || points != std::floor(points) || points > 1e8)
            fail(lineOf_["NPOINTS"], "NPOINTS", "\"" + header_["NPOINTS"] + "\" is not a number of points");
        if (columns < 1 || columns > double(maxColumns) || columns != std::floor(columns))
            fail(lineOf_["NCOLUMNS"], "NCOLUMNS", "\"" + header_["NCOLUMNS"] + "\" is not 1 to 5 columns");
        const std::string type = upperCased(std::string(trimmed(header_["DATATYPE"])));
        if (type != "Y" && type != "XY")
            fail(lineOf_["DATATYPE"], "DATATYPE", "\"" + header_["DATATYPE"] + "\" is neither Y nor XY");
        const bool pairs = type == "XY";
        // The values of a line need not fill NCOLUMNS (nor are they cut at it): only XY pairs must be whole.
        for (const ValueLine& line : valueLines_) {
            if (pairs && line.count % 2 != 0)
                fail(line.number, "DATATYPE", "an X value without its Y value (DATATYPE XY)");
        }

        const std::size_t read = pairs ? values_.size() / 2 : values_.size();
        if (read != static_cast<std::size_t>(points))
            fail(lineOf_["NPOINTS"], "NPOINTS", header_["NPOINTS"] + " points announced, " +
                                                    std::to_string(read) + " read");
        spectrum.counts.resize(read);
        std::size_t valueLine = 0, valuesBefore = 0;  // to name the line of a bad value
        const auto lineOfValue = [&](std::size_t index) {
            while (valueLine < valueLines_.size() && valuesBefore + valueLines_[valueLine].count <= index)
                valuesBefore += valueLines_[valueLine++].count;
            return valueLines_[valueLine].number;
        };
        for (std::size_t i = 0; i < read; ++i) {
            const std::size_t at = pairs ? 2 * i + 1 : i;
            const double count = values_[at];
            if (!std::isfinite(count) || count < 0)
                fail(lineOfValue(at), "SPECTRUM", "the count of channel " + std::to_string(i) + " is " +
                                                      (std::isfinite(count) ? "negative" : "not finite"));
            spectrum.counts[i] = count;
            if (pairs) {
                // The X column must be the energies XPERCHAN and OFFSET give, in the same unit.
                const double x = values_[2 * i] * perUnit;
                if (!(std::fabs(x - spectrum.channelEnergyEv(i)) <= 0.5 * spectrum.gainEv))
                    fail(lineOfValue(2 * i), "XUNITS",
                         "the energy " + std::to_string(values_[2 * i]) + " of channel " + std::to_string(i) +
                             " does not follow from #OFFSET and #XPERCHAN in " + header_["XUNITS"]);
            }
        }

        spectrum.beamKv = optionalNumber("BEAMKV");
        spectrum.takeOffDeg = optionalNumber("ELEVANGLE");
        spectrum.tiltDeg = optionalNumber("XTILTSTGE");
        spectrum.liveTimeS = optionalNumber("LIVETIME");
        spectrum.realTimeS = optionalNumber("REALTIME");
        spectrum.fwhmMnKaEv = optionalNumber("FWHMMNKA");
        spectrum.windowCm = optionalNumber("TBEWIND");
        spectrum.goldCm = optionalNumber("TAUWIND");
        spectrum.deadLayerCm = optionalNumber("TDEADLYR");
        spectrum.crystalCm = optionalNumber("TACTLYR");
        const auto positive = [&](const std::optional<double>& value, const char* keyword) {
            if (value && !(*value > 0)) fail(lineOf_.at(keyword), keyword, "the value is not above 0");
        };
        positive(spectrum.beamKv, "BEAMKV");
        positive(spectrum.fwhmMnKaEv, "FWHMMNKA");
        const auto notNegative = [&](const std::optional<double>& value, const char* keyword) {
            if (value && *value < 0) fail(lineOf_.at(keyword), keyword, "the value is negative");
        };
        notNegative(spectrum.liveTimeS, "LIVETIME");
        notNegative(spectrum.realTimeS, "REALTIME");
        notNegative(spectrum.windowCm, "TBEWIND");
        notNegative(spectrum.goldCm, "TAUWIND");
        notNegative(spectrum.deadLayerCm, "TDEADLYR");
        notNegative(spectrum.crystalCm, "TACTLYR");
        return spectrum;
    }

    struct ValueLine {
        std::size_t number;
        std::size_t count;
    };

    std::string_view bytes_;
    const std::string& label_;
    std::map<std::string, std::string> header_;
    std::map<std::string, std::size_t> lineOf_;
    std::vector<double> values_;
    std::vector<ValueLine> valueLines_;
};

std::string numberText(double value) {
    char text[40];
    std::snprintf(text, sizeof text, "%.17g", value);
    return text;
}

}  // namespace

EmsaSpectrum readEmsa(std::string_view bytes, const std::string& label) { return Reader(bytes, label).read(); }

std::string emsaText(const EmsaSpectrum& spectrum) {
    std::string text;
    const auto line = [&](const std::string& keyword, const std::string& value) {
        text += "#" + keyword;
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
    const auto optional = [&](const char* keyword, const std::optional<double>& value) {
        if (value) line(keyword, numberText(*value));
    };
    optional("BEAMKV", spectrum.beamKv);
    optional("ELEVANGLE", spectrum.takeOffDeg);
    optional("XTILTSTGE", spectrum.tiltDeg);
    optional("LIVETIME", spectrum.liveTimeS);
    optional("REALTIME", spectrum.realTimeS);
    optional("FWHMMNKA", spectrum.fwhmMnKaEv);
    optional("TBEWIND", spectrum.windowCm);
    optional("TAUWIND", spectrum.goldCm);
    optional("TDEADLYR", spectrum.deadLayerCm);
    optional("TACTLYR", spectrum.crystalCm);
    text += "#SPECTRUM    : Spectral Data Starts Here\n";
    for (const double count : spectrum.counts) text += numberText(count) + "\n";
    text += "#ENDOFDATA   : \n";
    return text;
}

}  // namespace xq::spectrum
