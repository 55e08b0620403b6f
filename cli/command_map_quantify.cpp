// `xquant map quantify --model xpp --standard SYM=FILE[:MATERIAL]... [options] IMAGE... OUTPUT.npy`:
// a spectrum image (a .npy cube with --calibration, a directory of EMSA files, or EMSA files, one
// per pixel) quantified pixel by pixel against measured standards, with the options of
// `xquant quantify`.
#include <algorithm>
#include <charconv>
#include <cmath>
#include <filesystem>
#include <memory>
#include <optional>
#include <thread>

#include "core/checked_math.h"
#include "core/text.h"
#include "cli/command_options.h"
#include "cli/option_readers.h"
#include "cli/standards_options.h"
#include "cli/subcommand.h"
#include "xpp/atomic_data.h"
#include "xquant/map_files.h"
#include "xquant/spectrum_map.h"

namespace xq {

namespace fs = std::filesystem;

namespace {

struct MapQuantifyLine {
    QuantifyLine quantify;
    std::optional<std::string> calibration;
    std::vector<int> elements;
    std::size_t bin = 1;
    double minimumCounts = 1;
    unsigned threads = 0;
    std::optional<std::string> pictures;
    std::vector<std::string> composite;
    std::optional<double> pixelSize;
};

std::size_t wholeNumberOf(const std::string& option, const std::string& text, std::size_t most) {
    std::size_t value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (error != std::errc() || end != text.data() + text.size() || value == 0 || value > most)
        throw UsageError(option + " takes a whole number from 1 to " + std::to_string(most) + ", not \"" +
                         shownExcerpt(text) + "\"");
    return value;
}

MapQuantifyLine parseMapQuantify(const std::vector<std::string>& arguments) {
    MapQuantifyLine line;
    line.quantify = parseQuantifyLine(arguments, 0, "xquant map quantify", [&](OptionScanner& scan) {
        const std::string& name = scan.name();
        if (name == "--calibration") {
            line.calibration = scan.value();
        } else if (name == "--elements") {
            line.elements.clear();
            for (const std::string& symbol : splitAt(scan.value(), ',')) {
                try {
                    line.elements.push_back(xpp::atomicNumberOf(symbol));
                } catch (const AnalysisError&) {
                    throw UsageError("--elements: \"" + shownExcerpt(symbol) + "\" is no element from B to U");
                }
            }
        } else if (name == "--bin") {
            line.bin = wholeNumberOf(name, scan.value(), 1024);
        } else if (name == "--min-counts") {
            line.minimumCounts = decimalOption<double>(name, scan.value());
            if (line.minimumCounts < 0) throw UsageError("--min-counts takes a number of counts of 0 or more");
        } else if (name == "--threads") {
            line.threads = threadsOption(scan.value());
        } else if (name == "--png") {
            line.pictures = scan.value();
        } else if (name == "--composite") {
            line.composite.clear();
            for (const std::string& symbol : splitAt(scan.value(), ','))
                line.composite.push_back(upperCased(symbol));
            if (line.composite.size() != 3)
                throw UsageError("--composite takes three elements, SYM,SYM,SYM (red, green, blue)");
        } else if (name == "--pixel-size") {
            line.pixelSize = positiveOption(name, scan.value());
        } else if (name == "--kratios") {
            throw UsageError("--kratios takes measured k-ratios, not spectra: xquant map quantify fits the spectra");
        } else {
            return false;
        }
        return true;
    });
    if (!line.composite.empty() && !line.pictures)
        throw UsageError("--composite draws into the --png directory: give --png DIR");
    if (line.quantify.unknowns.size() < 2)
        throw UsageError("xquant map quantify takes the spectrum image (CUBE.npy, a directory or EMSA files) and "
                         "OUTPUT.npy");
    return line;
}

bool hasEnding(const std::string& name, const std::string& ending) {
    return name.size() >= ending.size() && lowerCased(name.substr(name.size() - ending.size())) == ending;
}

/// The EMSA files of a directory, in the order of their names.
std::vector<std::string> spectraIn(const fs::path& directory) {
    std::vector<std::string> files;
    for (const fs::directory_entry& entry : fs::directory_iterator(directory)) {
        const std::string name = entry.path().string();
        if (entry.is_regular_file() && (hasEnding(name, ".msa") || hasEnding(name, ".emsa"))) files.push_back(name);
    }
    std::sort(files.begin(), files.end());
    if (files.empty()) throw AnalysisError(directory.string() + ": no EMSA file (.msa, .emsa) in the directory");
    return files;
}

/// Spectra read from EMSA files, one pixel each, with their own doses.
struct SpectraInMemory {
    std::vector<double> counts;
    std::vector<double> doses;
    std::size_t channels = 0;
    std::unique_ptr<SpectrumImageInMemory> image;
};

SpectraInMemory spectraOf(const std::vector<std::string>& files, standards::DoseRule rule,
                          const std::optional<double>& takeOffDeg, standards::MeasuredSpectrum& first) {
    SpectraInMemory spectra;
    for (const std::string& file : files) {
        standards::MeasuredSpectrum s = readMeasuredSpectrum(file, rule, takeOffDeg);
        if (spectra.doses.empty()) {
            spectra.channels = s.counts.size();
            first = s;
        } else {
            if (s.counts.size() != spectra.channels)
                throw AnalysisError(file + ": " + std::to_string(s.counts.size()) + " channels, the first spectrum " +
                                    first.label + " " + std::to_string(spectra.channels));
            if (!standards::sameChannels(s, first))
                throw AnalysisError(file + ": another energy scale than the first spectrum " + first.label);
            standards::checkComparable(first, s);
        }
        spectra.counts.insert(spectra.counts.end(), s.counts.begin(), s.counts.end());
        spectra.doses.push_back(s.dose);
    }
    spectra.image = std::make_unique<SpectrumImageInMemory>(
        spectrum::CountsView{reinterpret_cast<const unsigned char*>(spectra.counts.data()), spectrum::CountType::float64,
                             spectra.doses.size(), spectra.channels},
        std::vector<std::size_t>{spectra.doses.size()});
    return spectra;
}

int runMapQuantify(const MapQuantifyLine& line, std::ostream& err) {
    const QuantifyLine& q = line.quantify;
    const standards::DoseRule rule =
        q.doseFromCounts ? standards::DoseRule::liveTimeOnly : standards::DoseRule::liveTimeTimesProbeCurrent;
    const fs::path output = q.unknowns.back();
    std::vector<std::string> inputs(q.unknowns.begin(), q.unknowns.end() - 1);
    mapFormatOf(output);
    const unsigned threads = line.threads ? line.threads : std::max(1u, std::thread::hardware_concurrency());

    SpectrumMapSettings settings;
    std::unique_ptr<SpectrumCubeFile> cube;
    SpectraInMemory spectra;
    const SpectrumImage* image = nullptr;
    std::vector<fs::path> read;
    std::error_code error;
    if (inputs.size() == 1 && hasEnding(inputs[0], ".npy")) {
        if (!line.calibration)
            throw UsageError("a .npy spectrum image needs --calibration SPECTRUM.msa: the energy axis, beam energy, "
                             "take-off angle and the dose of one pixel");
        settings.pixel = readMeasuredSpectrum(*line.calibration, rule, q.takeOffDeg);
        settings.pixel.label = inputs[0];
        cube = std::make_unique<SpectrumCubeFile>(inputs[0]);
        image = cube.get();
        read = {inputs[0], *line.calibration};
    } else {
        if (inputs.size() == 1 && fs::is_directory(inputs[0], error)) inputs = spectraIn(inputs[0]);
        standards::MeasuredSpectrum first;
        spectra = spectraOf(inputs, rule, q.takeOffDeg, first);
        settings.pixel = line.calibration ? readMeasuredSpectrum(*line.calibration, rule, q.takeOffDeg) : first;
        settings.pixelDoses = spectra.doses;
        image = spectra.image.get();
        read.assign(inputs.begin(), inputs.end());
        if (line.calibration) read.push_back(*line.calibration);
    }
    for (const StandardArgument& s : q.standards) read.insert(read.end(), s.files.begin(), s.files.end());
    settings.recipe = recipeOf(q, rule);
    settings.reported = line.elements;
    settings.bin = line.bin;
    settings.minimumCounts = line.minimumCounts;

    const SpectrumMapQuantifier quantifier(std::move(settings), *image, threads);
    const SpectrumMapSummary summary = quantifySpectrumMapFiles(quantifier, *image, output, read, threads);
    err << "xquant map quantify: " << summary.pixels << " pixels, " << summary.withValue << " with a value, "
        << summary.withoutValue() << " without (NaN): too few counts: " << summary.tooFewCounts
        << ", counts negative or not finite: " << summary.badCounts << ", refused: " << summary.refused;
    if (summary.withoutValue() > 0)
        err << "; the first, pixel " << summary.firstRefusedPixel + 1 << ": " << summary.firstRefusal;
    err << std::endl;
    if (line.pictures) {
        // The pictures from the map just written, whole in memory (one value per pixel and element).
        std::vector<std::string> symbols;
        for (const int z : quantifier.reported()) symbols.push_back(xpp::symbolOf(z));
        const MapArray map = readNpyMap(output, symbols.size());
        read.push_back(output);
        writeMapPictures(*line.pictures,
                         mapPicturesOf(quantifier.mapShape(), map.values.data(), symbols, line.composite,
                                       line.pixelSize, "um"),
                         read);
    }
    return exitDone;
}

int runMapQuantifyForm(const std::vector<std::string>& arguments, const CommandStreams& streams) {
    return parseAndRun(
        streams.err, "the spectrum image", [&] { return parseMapQuantify(arguments); },
        [&](const MapQuantifyLine& line) { return runMapQuantify(line, streams.err); });
}

}  // namespace

extern const Subcommand mapQuantifyForm;
const Subcommand mapQuantifyForm{
    "quantify",
    "xquant map quantify --model xpp --standard SYM=FILE[:MATERIAL] ... [options] IMAGE OUTPUT.npy",
    R"(  --calibration FILE.msa
                        a cube's energy axis, beam energy, take-off angle, resolution and the dose
                        (LIVETIME, PROBECUR) of one pixel
  --elements SYM,...    the elements of OUTPUT's last axis, in order (default: all, measured first)
  --bin N               sum N x N pixels before the fit (the dose N x N times one pixel's)
  --min-counts N        a pixel with fewer counts gets NaN (default 1)
  --threads N           threads to use (default: all cores)
  --png DIR             also a picture of each element's map in DIR (SYM.png: weight per cent in a
                        perceptual colour map with its scale)
  --composite A,B,C     with --png: the three elements as red, green and blue (composite-A-B-C.png)
  --pixel-size UM       the width of one pixel (micrometres), for the pictures' length bar
  and every option of xquant quantify (--standard, --strip, --by-difference, --oxides, --ratio,
  --normalise, --mac, --dose-from-counts, --resolution, --take-off)
)",
    R"(Composition maps of a spectrum image against measured standards. IMAGE is a .npy cube (last axis
the channels; float32, float64, uint16 or uint32) with --calibration SPECTRUM.msa, a directory of
EMSA files or EMSA files, one pixel each. Every pixel is fitted with the standards' own spectra
(the fit prepared once, the channels weighted by the image's mean spectrum) and its k-ratios, with
their sigmas, are corrected by XPP as xquant quantify does one spectrum. OUTPUT.npy holds the
weight fractions (the image's axes, then one per element); beside it NAME-SYM.npy and
NAME-SYM-sigma.npy per element, NAME-total.npy (the analytical total) and NAME-chi2.npy (the fit's
reduced chi-square). A pixel with too few counts, a count negative or not finite, or one the fit or
the correction refuses is NaN and counted by cause; a map in which no pixel has a value is an
error. The cube is read a block of pixels at a time on every thread.

Examples:
  xquant map quantify --model xpp --calibration sum.msa --elements FE,CR,NI \
      --standard FE=fe.msa --standard CR=cr.msa --standard NI=ni.msa cube.npy fractions.npy
)",
    runMapQuantifyForm};

}  // namespace xq
