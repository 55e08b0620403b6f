/*
 * Reads a detector description, one item to a line, into a DetectorModel, and writes a model back
 * in the same form. The first word of a line chooses the branch, and small lambdas check the word
 * count, convert the numbers and put label, line and item into the errors. Thicknesses are
 * micrometres in the text and centimetres in the model. Window and contact lines add layers in
 * file order, while a repeated line of another item replaces the earlier one.
 */
#include "detector/detector_file.h"

#include <cctype>
#include <charconv>
#include <cmath>
#include <sstream>
#include <vector>

#include "core/checked_math.h"
#include "core/number_format.h"

namespace xq::detector {

namespace {

constexpr double micrometre = 1e-4;  // cm

std::vector<std::string> wordsOf(const std::string& line) {
    std::vector<std::string> words;
    // A # starts a comment anywhere in a line, so a line holding only a comment gives no words and
    // is skipped.
    std::istringstream in(line.substr(0, line.find('#')));
    for (std::string word; in >> word;) words.push_back(word);
    return words;
}

// Seventeen significant digits: read back to the same double.
std::string exact(double value) { return generalText(value, 17); }

}  // namespace

DetectorModel readDetectorFile(const std::string& text, const std::string& label) {
    DetectorModel d;
    // The label serves as the name unless a detector line gives another.
    d.name = label;
    bool crystal = false;
    std::istringstream in(text);
    int lineNumber = 0;
    for (std::string line; std::getline(in, line);) {
        ++lineNumber;
        if (!line.empty() && line.back() == '\r') line.pop_back();
        const std::vector<std::string> w = wordsOf(line);
        if (w.empty()) continue;
        const std::string& item = w[0];
        const auto fault = [&](const std::string& what) {
            return AnalysisError(label + ", line " + std::to_string(lineNumber) + ": " + item + " " + what);
        };
        // Word i is taken without a bounds check, so the word count must be tested before this is
        // called. The whole word has to convert: from_chars stops early at "5um" and rejects "+5".
        // It does accept "inf" and "nan", which is why the value is also tested for being finite.
        const auto number = [&](std::size_t i) {
            double value = 0;
            const std::string& word = w[i];
            const auto [end, error] = std::from_chars(word.data(), word.data() + word.size(), value);
            if (error != std::errc() || end != word.data() + word.size() || !std::isfinite(value))
                throw fault("takes numbers, not \"" + word + "\"");
            return value;
        };
        // The count leaves out the item word itself, hence the one added.
        const auto expect = [&](std::size_t count, const char* form) {
            if (w.size() != count + 1) throw fault(std::string("takes ") + form);
        };
        // Reads words 1 to 3 as formula, density and thickness, so it needs a preceding expect of
        // at least 3. A thickness of 0.5 um is passed on as 0.00005 cm.
        const auto layer = [&] {
            try {
                return layerOf(w[1], number(2), number(3) * micrometre);
            } catch (const AnalysisError& e) {
                throw fault(e.what());
            }
        };
        if (item == "detector") {
            if (w.size() < 2) throw fault("takes a name");
            // The rest of the line after the item word, without its comment and end blanks.
            const std::size_t itemAt = line.find(item);
            // The name is taken from the line itself, not from the words, to keep its inner
            // blanks. The search starts behind the item word; otherwise the name "tec" would be
            // found inside "detector".
            d.name = line.substr(line.find(w[1], itemAt + item.size()));
            d.name = d.name.substr(0, d.name.find('#'));
            while (!d.name.empty() && std::isspace(static_cast<unsigned char>(d.name.back()))) d.name.pop_back();
        } else if (item == "window") {
            expect(3, "FORMULA DENSITY THICKNESS_UM");
            d.window.push_back(layer());
        } else if (item == "contact") {
            expect(3, "FORMULA DENSITY THICKNESS_UM");
            d.contact.push_back(layer());
        } else if (item == "grid") {
            expect(4, "FORMULA DENSITY THICKNESS_UM OPEN_FRACTION");
            const double open = number(4);
            if (!(open >= 0 && open <= 1)) throw fault("open fraction must lie from 0 to 1");
            d.grid = SupportGrid{layer(), open};
        } else if (item == "dead-layer") {
            expect(1, "THICKNESS_UM");
            d.deadLayerCm = number(1) * micrometre;
            if (d.deadLayerCm < 0) throw fault("must not be negative");
        } else if (item == "crystal") {
            expect(3, "FORMULA DENSITY THICKNESS_UM");
            d.crystal = layer();
            if (!(d.crystal.thicknessCm > 0)) throw fault("thickness must be above 0");
            crystal = true;
        } else if (item == "solid-angle") {
            expect(1, "SR");
            d.solidAngleSr = number(1);
            if (!(*d.solidAngleSr > 0) || *d.solidAngleSr > 4 * 3.14159265358979) throw fault("must lie above 0 and within 4 pi sr");
        } else if (item == "correction") {
            // Four words are the least: the item, two energies and one coefficient. Equal energies
            // pass the test below.
            if (w.size() < 4) throw fault("takes LOWEST_KEV HIGHEST_KEV C0 [C1 ...]");
            d.correction.lowestKeV = number(1);
            d.correction.highestKeV = number(2);
            if (!(d.correction.lowestKeV > 0) || d.correction.highestKeV < d.correction.lowestKeV)
                throw fault("energies must be above 0 and in rising order");
            // Without this, a second correction line would append its coefficients to those of the
            // first.
            d.correction.coefficients.clear();
            for (std::size_t i = 3; i < w.size(); ++i) d.correction.coefficients.push_back(number(i));
        } else {
            throw AnalysisError(label + ", line " + std::to_string(lineNumber) + ": unknown item \"" + item +
                                "\" (detector, window, grid, contact, dead-layer, crystal, solid-angle, correction)");
        }
    }
    // The crystal is the one item a file must have; the flag records that its line was read.
    if (!crystal) throw AnalysisError(label + ": no crystal line (FORMULA DENSITY THICKNESS_UM of the active layer)");
    return d;
}

std::string detectorFileText(const DetectorModel& d) {
    std::ostringstream out;
    const auto layer = [&](const char* item, const Layer& l) {
        // The line is left open so that the grid can add its open fraction as a fifth word. The
        // division undoes the factor applied on reading, but both steps round, so a thickness in
        // centimetres may come back changed in its last digit.
        out << item << ' ' << l.formula << ' ' << exact(l.densityGcm3) << ' ' << exact(l.thicknessCm / micrometre);
    };
    out << "# xquant detector: thicknesses in um, densities in g/cm3\n";
    out << "detector " << d.name << "\n";
    // The comma operator joins the layer and its line end into one statement, so both belong to
    // the loop; the same form keeps both under the if for the grid.
    for (const Layer& l : d.window) layer("window", l), out << "\n";
    if (d.grid) layer("grid", d.grid->layer), out << ' ' << exact(d.grid->openFraction) << "\n";
    for (const Layer& l : d.contact) layer("contact", l), out << "\n";
    out << "dead-layer " << exact(d.deadLayerCm / micrometre) << "\n";
    layer("crystal", d.crystal), out << "\n";
    if (d.solidAngleSr) out << "solid-angle " << exact(*d.solidAngleSr) << "\n";
    // An empty list must give no line at all, since the reader demands at least one coefficient.
    if (!d.correction.coefficients.empty()) {
        out << "correction " << exact(d.correction.lowestKeV) << ' ' << exact(d.correction.highestKeV);
        for (const double c : d.correction.coefficients) out << ' ' << exact(c);
        out << "\n";
    }
    return out.str();
}

}  // namespace xq::detector
