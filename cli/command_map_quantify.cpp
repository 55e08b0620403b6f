// `xquant map quantify --model xpp --standard SYM=FILE[:MATERIAL]... [options] IMAGE... OUTPUT.npy`:
// a spectrum image (a .npy cube with --calibration, a directory of EMSA files, or EMSA files, one
// per pixel) quantified pixel by pixel against measured standards, with the options of
// `xquant quantify`.
#include <algorithm>
#include <charconv>
#include <cmath>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <thread>

#include "core/checked_math.h"
#include "core/file_access.h"
#include "core/text.h"
#include "cli/command_options.h"
#include "cli/option_readers.h"
#include "cli/standardless_quantify.h"
#include "cli/standards_options.h"
#include "cli/thin_film_run.h"
#include "cli/subcommand.h"
#include "spectrum/emsa_file.h"
#include "xpp/atomic_data.h"
#include "xquant/map_files.h"
#include "xquant/film_map.h"
#include "xquant/spectrum_map.h"
#include "xquant/standardless_map.h"

namespace xq {

namespace fs = std::filesystem;

namespace {

/// The three routes of a map: against measured standards, without standards, a thin film.
enum class MapRoute { standards, standardless, thinFilm };

// The parsed command line of one map. The route decides which parser's result is filled: `thin`
// has a value on the thin-film route alone, and `quantify` keeps its defaults there. The other
// members are the map's own, filled the same way whichever parser ran, except where noted.
struct MapQuantifyLine {
    MapRoute route = MapRoute::standards;
    QuantifyLine quantify;                 ///< the standards and standardless routes
    std::optional<ThinFilmCommandLine> thin;  ///< the thin-film route
    // The inputs followed by the output path; parseMapQuantify refuses fewer than two.
    std::vector<std::string> operands;
    // Required with a .npy cube. With EMSA files it is optional and takes the place of the first
    // file as the source of the map's energy axis and beam.
    std::optional<std::string> calibration;
    // Stays empty on the thin-film route, where --elements is left to the thin-film parser.
    std::vector<int> elements;
    std::optional<std::string> detectorModel;  ///< without standards
    std::size_t bin = 1;
    double minimumCounts = 1;
    // 0 means not given; runMapQuantify then uses the number of hardware threads.
    unsigned threads = 0;
    std::optional<std::string> pictures;
    // Either empty or exactly three upper-cased symbols, in the order red, green, blue; not
    // accepted without `pictures`.
    std::vector<std::string> composite;
    std::optional<double> pixelSize;
};

// Accepts the text only if the whole of it is a number from 1 to `most`. With a most of 1024,
// "1024" passes; "1025" and "0" fail the range, "4x" leaves a character unread, and "-3" is no
// number to from_chars for an unsigned type. A number too large for the type comes back as an
// error, not as a wrapped value.
std::size_t wholeNumberOf(const std::string& option, const std::string& text, std::size_t most) {
    std::size_t value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (error != std::errc() || end != text.data() + text.size() || value == 0 || value > most)
        throw UsageError(option + " takes a whole number from 1 to " + std::to_string(most) + ", not \"" +
                         shownExcerpt(text) + "\"");
    return value;
}

// Looks for the thin-film route first, because it has a parser of its own, and gives either parser
// the same hook for the map's options. Whether standards were given is known only once the line is
// read, so the choice between the other two routes, and the checks that join several options, come
// after the parse.
MapQuantifyLine parseMapQuantify(const std::vector<std::string>& arguments) {
    MapQuantifyLine line;
    // The options of the map itself; --elements is the thin film's own in that route.
    const auto mapOption = [&line](OptionScanner& scan, bool elements) {
        const std::string& name = scan.name();
        if (name == "--calibration") {
            line.calibration = scan.value();
        } else if (name == "--elements" && elements) {
            line.elements = elementListOf(scan.value(), "--elements");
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
            // A repeated --composite replaces the earlier one; without this the second would add
            // to the first and fail the check for three. "fe,cr,ni" is stored as FE, CR, NI.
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
            // Tells the calling parser that the option is not one of the map's. No value has been
            // taken from the scanner at this point, so the parser can still read it.
            return false;
        }
        return true;
    };
    if (asksForThinFilm(arguments)) {
        line.route = MapRoute::thinFilm;
        line.thin = parseThinFilmLine(arguments, [&](OptionScanner& scan) { return mapOption(scan, false); });
        line.operands = line.thin->operands;
    } else {
        line.quantify = parseQuantifyLine(
            arguments, 0, "xquant map quantify",
            [&](OptionScanner& scan) {
                // Accepted here even when standards are present, as a --standard may still follow
                // on the line; the combination is refused after the parse.
                if (scan.name() != "--detector-model") return mapOption(scan, true);
                line.detectorModel = scan.value();
                return true;
            },
            false);
        line.operands = line.quantify.unknowns;
        if (line.quantify.standards.empty()) {
            line.route = MapRoute::standardless;
            // Both options would change settings that the standardless route fixes itself, so they
            // are refused instead of being silently ignored.
            if (line.quantify.normaliseTo || line.quantify.doseFromCounts)
                throw UsageError("without standards the results are normalised to 100 % and the dose is LIVETIME x "
                                 "PROBECUR: --normalise and --dose-from-counts are for maps against standards");
        } else if (line.detectorModel) {
            throw UsageError("--detector-model is for maps without standards; with --standard every measured element "
                             "needs its standard");
        }
    }
    if (!line.composite.empty() && !line.pictures)
        throw UsageError("--composite draws into the --png directory: give --png DIR");
    if (line.operands.size() < 2)
        throw UsageError("xquant map quantify takes the spectrum image (CUBE.npy, a directory or EMSA files) and "
                         "OUTPUT.npy");
    return line;
}

// Compares without regard to case, but lower-cases the name alone: `ending` must be given in lower
// case. "CUBE.NPY" has the ending ".npy". The length test has to come first, since the subtraction
// would wrap around for a shorter name.
bool hasEnding(const std::string& name, const std::string& ending) {
    return name.size() >= ending.size() && lowerCased(name.substr(name.size() - ending.size())) == ending;
}

/// The EMSA files of a directory, in the order of their names.
std::vector<std::string> spectraIn(const fs::path& directory) {
    std::vector<std::string> files;
    // Looks at the directory itself, not at its subdirectories.
    for (const fs::directory_entry& entry : fs::directory_iterator(directory)) {
        const std::string name = entry.path().string();
        if (entry.is_regular_file() && (hasEnding(name, ".msa") || hasEnding(name, ".emsa"))) files.push_back(name);
    }
    // The iterator gives entries in no specified order, and this order becomes the order of the
    // pixels. It compares characters, not numbers: p10.msa comes before p2.msa, so numbered files
    // need leading zeros.
    std::sort(files.begin(), files.end());
    if (files.empty()) throw AnalysisError(directory.string() + ": no EMSA file (.msa, .emsa) in the directory");
    return files;
}

/// Spectra read from EMSA files, one pixel each, with their own doses.
struct SpectraInMemory {
    // The spectra end to end: channel c of pixel p is at p * channels + c.
    std::vector<double> counts;
    std::vector<double> doses;
    std::size_t channels = 0;
    // Built over a pointer into `counts`, which must therefore not grow or be reassigned
    // afterwards. Being declared last, the image is destroyed before the counts.
    std::unique_ptr<SpectrumImageInMemory> image;
};

using SpectrumReader = std::function<standards::MeasuredSpectrum(const std::string& file)>;

// Reads the files in order into one block of counts and hands the first spectrum back through
// `first`. Each later file must have the same number of channels and energy scale and pass
// checkComparable, because a single header stands for all pixels. `files` must not be empty: the
// caller has at least one input, and spectraIn throws for a directory without spectra.
SpectraInMemory spectraOf(const std::vector<std::string>& files, const SpectrumReader& read,
                          standards::MeasuredSpectrum& first) {
    SpectraInMemory spectra;
    for (const std::string& file : files) {
        standards::MeasuredSpectrum s = read(file);
        // No dose stored yet means that this is the first file, which sets what the others are
        // compared with.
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
    // Made after the loop because each insert may move the counts to new memory and leave an
    // earlier pointer dangling. The shape has one axis: three files of 1024 channels give 3072
    // counts and the shape {3}.
    spectra.image = std::make_unique<SpectrumImageInMemory>(
        spectrum::CountsView{reinterpret_cast<const unsigned char*>(spectra.counts.data()), spectrum::CountType::float64,
                             spectra.doses.size(), spectra.channels},
        std::vector<std::size_t>{spectra.doses.size()});
    return spectra;
}

/// A spectrum as the standardless analysis reads it: its dose LIVETIME x PROBECUR where the file
/// gives both (else LIVETIME, else 1), which only the analytical total depends on.
standards::MeasuredSpectrum standardlessSpectrumOf(const std::string& file, const std::optional<double>& takeOffDeg) {
    const spectrum::EmsaSpectrum e = unknownSpectrumOf(file);
    // The beam energy is dereferenced below, so a file without one has to stop here.
    if (!e.beamKv) throw AnalysisError(file + ": no #BEAMKV: the beam energy is needed");
    standards::MeasuredSpectrum s;
    s.label = file;
    s.counts = e.counts;
    s.offsetEv = e.offsetEv;
    s.gainEv = e.gainEv;
    s.beamKv = *e.beamKv;
    // A take-off angle from the command line wins over the one in the file.
    s.takeOffDeg = takeOffDeg ? takeOffDeg : e.takeOffDeg;
    s.fwhmMnKaEv = e.fwhmMnKaEv;
    s.liveTimeS = e.liveTimeS.value_or(0.0);
    // With 60 s and 2 nA the dose is 120; with 60 s and a probe current that is missing or zero it
    // is 60; without a live time, stored as 0 above, it is 1 whatever the current.
    s.dose = s.liveTimeS > 0 ? s.liveTimeS * (e.probeCurrentNa && *e.probeCurrentNa > 0 ? *e.probeCurrentNa : 1.0) : 1.0;
    return s;
}

// Works in stages: choose how a spectrum is read, open the image, choose the analysis of a pixel,
// quantify into the output files, then draw the pictures if asked. The route is switched on twice,
// once for the reader and once for the analysis, with the input handled the same way in between.
// Results go to files, so the summary on `err` is the only text.
int runMapQuantify(const MapQuantifyLine& line, std::ostream& err) {
    const QuantifyLine& q = line.quantify;
    const standards::DoseRule rule =
        q.doseFromCounts ? standards::DoseRule::liveTimeOnly : standards::DoseRule::liveTimeTimesProbeCurrent;
    const fs::path output = line.operands.back();
    std::vector<std::string> inputs(line.operands.begin(), line.operands.end() - 1);
    // The returned format is dropped; the call matters only for an exception it may throw, which
    // then comes before any spectrum is read.
    mapFormatOf(output);
    // hardware_concurrency may return 0 when the number is not known, hence the lower bound of 1.
    const unsigned threads = line.threads ? line.threads : std::max(1u, std::thread::hardware_concurrency());

    // How each route reads a spectrum: against standards with the dose its rule asks for; a thin
    // film as the thin-film analysis reads it; without standards with the dose where given.
    SpectrumReader read;
    // Keeps the first film spectrum that is read. The calibration is read before the pixels, so it
    // is the header when given, otherwise the first pixel's file is. Each input branch below reads
    // at least one spectrum, so the header is set by the time the thin-film analysis dereferences
    // it.
    std::optional<films::FilmSpectrum> filmHeader;
    switch (line.route) {
        case MapRoute::standards:
            read = [&](const std::string& file) { return readMeasuredSpectrum(file, rule, q.takeOffDeg); };
            break;
        case MapRoute::thinFilm:
            read = [&](const std::string& file) {
                films::FilmSpectrum s = readFilmSpectrum(file, line.thin->request.overrides, line.thin->needsDose);
                if (!filmHeader) filmHeader = s;
                return s.spectrum;
            };
            break;
        case MapRoute::standardless:
            read = [&](const std::string& file) { return standardlessSpectrumOf(file, q.takeOffDeg); };
            break;
    }

    SpectrumMapSettings settings;
    // `cube` and `spectra` own the data that `image` merely points to. They are declared out here
    // so that they outlive the branch that fills them and last until the pictures are done.
    std::unique_ptr<SpectrumCubeFile> cube;
    SpectraInMemory spectra;
    const SpectrumImage* image = nullptr;
    // Collects input paths for the two calls that write files, which take this list beside their
    // output.
    std::vector<fs::path> readFiles;
    std::string headerFile;
    std::error_code error;
    if (inputs.size() == 1 && hasEnding(inputs[0], ".npy")) {
        if (!line.calibration)
            throw UsageError("a .npy spectrum image needs --calibration SPECTRUM.msa: the energy axis, beam energy, "
                             "take-off angle and the dose of one pixel");
        settings.pixel = read(*line.calibration);
        // The spectrum came from the calibration file but stands for a pixel of the cube, so it
        // carries the cube's name.
        settings.pixel.label = inputs[0];
        cube = std::make_unique<SpectrumCubeFile>(inputs[0]);
        image = cube.get();
        readFiles = {inputs[0], *line.calibration};
        headerFile = *line.calibration;
    } else {
        // The overload with an error code does not throw: a path that does not exist counts as no
        // directory and goes on as a file name, to fail when it is read.
        if (inputs.size() == 1 && fs::is_directory(inputs[0], error)) inputs = spectraIn(inputs[0]);
        standards::MeasuredSpectrum first;
        if (line.calibration) {
            settings.pixel = read(*line.calibration);
            headerFile = *line.calibration;
        }
        spectra = spectraOf(inputs, read, first);
        // Without a calibration the first file describes the energy axis and beam for the whole
        // map.
        if (!line.calibration) {
            settings.pixel = first;
            headerFile = inputs.front();
        }
        // Each EMSA file brings its own dose. A cube leaves this list empty, as the calibration's
        // one dose holds for every pixel.
        settings.pixelDoses = spectra.doses;
        image = spectra.image.get();
        readFiles.assign(inputs.begin(), inputs.end());
        if (line.calibration) readFiles.push_back(*line.calibration);
    }
    settings.bin = line.bin;
    settings.minimumCounts = line.minimumCounts;

    // The default is the analysis against standards, so that case below fills in the recipe and
    // leaves the maker alone; the other two replace it.
    SpectrumAnalysisMaker maker = standardsPixelAnalysis;
    const auto note = [&err](const std::string& text) { err << "xquant map quantify: " << text << std::endl; };
    switch (line.route) {
        case MapRoute::standards:
            for (const StandardArgument& s : q.standards) readFiles.insert(readFiles.end(), s.files.begin(), s.files.end());
            settings.recipe = recipeOf(q, rule);
            settings.reported = line.elements;
            break;
        case MapRoute::thinFilm:
            for (const films::ThinStandard& s : line.thin->request.standards)
                for (const films::FilmSpectrum& f : s.spectra) readFiles.push_back(f.spectrum.label);
            // The request was complete after parsing; what is added here is the header kept by the
            // reader above.
            maker = filmPixelAnalysis(line.thin->request, *filmHeader, note);
            break;
        case MapRoute::standardless: {
            const StandardlessRequest request = standardlessRequestOf(q, line.elements, line.detectorModel);
            // The header file is read again, since this analysis takes the EMSA spectrum itself
            // and not the reduced form that the reader returned.
            maker = standardlessPixelAnalysis(analysisOptionsOf(request), unknownSpectrumOf(headerFile), note);
            break;
        }
    }

    // `settings` is moved from here and must not be used below; the element list and map shape are
    // asked of the quantifier instead.
    const SpectrumMapQuantifier quantifier(std::move(settings), *image, threads, {}, maker);
    const SpectrumMapSummary summary = quantifySpectrumMapFiles(quantifier, *image, output, readFiles, threads);
    err << "xquant map quantify: " << summary.pixels << " pixels, " << summary.withValue << " with a value, "
        << summary.withoutValue() << " without (NaN): too few counts: " << summary.tooFewCounts
        << ", counts negative or not finite: " << summary.badCounts << ", refused: " << summary.refused;
    // The pixel index counts from 0 and is printed counting from 1: index 41 appears as pixel 42.
    // Without a refused pixel there is no first one to name, so the clause is left out.
    if (summary.withoutValue() > 0)
        err << "; the first, pixel " << summary.firstRefusedPixel + 1 << ": " << summary.firstRefusal;
    err << std::endl;
    if (line.pictures) {
        // The pictures from the map just written, whole in memory (one value per pixel and element).
        std::vector<std::string> symbols;
        // The symbols follow the order of the quantifier's reported elements, and their number is
        // the length expected of the map's last axis when it is read back.
        for (const int z : quantifier.reported()) symbols.push_back(xpp::symbolOf(z));
        const MapArray map = readNpyMap(output, symbols.size());
        // The map is now an input too, of the pictures, so it joins the list before they are
        // written.
        readFiles.push_back(output);
        writeMapPictures(*line.pictures,
                         mapPicturesOf(quantifier.mapShape(), map.values.data(), symbols, line.composite,
                                       line.pixelSize, "um"),
                         readFiles);
    }
    return exitDone;
}

// Parsing and running are separate callbacks: nothing is read or computed until the whole command
// line has been accepted.
int runMapQuantifyForm(const std::vector<std::string>& arguments, const CommandStreams& streams) {
    return parseAndRun(
        streams.err, "the spectrum image", [&] { return parseMapQuantify(arguments); },
        [&](const MapQuantifyLine& line) { return runMapQuantify(line, streams.err); });
}

}  // namespace

// Without this declaration the const object would be local to this source file and the table of
// map forms could not refer to it.
extern const Subcommand mapQuantifyForm;
// The blanks that start the later synopsis lines do not add to the indentation: usageOf strips
// them from each line and puts its own in front.
const Subcommand mapQuantifyForm{
    "quantify",
    "xquant map quantify --model xpp --standard SYM=FILE[:MATERIAL] ... [options] IMAGE OUTPUT.npy\n"
    "       xquant map quantify --model xpp [--detector-model NAME|FILE] [--elements SYM,...] [options] IMAGE "
    "OUTPUT.npy\n"
    "       xquant map quantify --thin-film [thin-film options] [options] IMAGE OUTPUT.npy",
    R"(  --calibration FILE.msa
                        a cube's energy axis, beam energy, take-off angle, resolution and the dose
                        (LIVETIME, PROBECUR) of one pixel; for a thin film also the holder's tilts
                        and the detector's elevation, azimuth and solid angle
  --elements SYM,...    the elements of OUTPUT's last axis, in order (default: all, measured first);
                        without standards the elements quantified (default: found in the mean
                        spectrum); for a thin film the elements measured, as xquant thin takes them
  --detector-model NAME|FILE
                        without --standard: the detector of the standardless analysis
  --bin N               sum N x N pixels before the fit (the dose N x N times one pixel's)
  --min-counts N        a pixel with fewer counts gets NaN (default 1)
  --threads N           threads to use (default: all cores)
  --png DIR             also a picture of each element's map in DIR (SYM.png: weight per cent in a
                        perceptual colour map with its scale)
  --composite A,B,C     with --png: the three elements as red, green and blue (composite-A-B-C.png)
  --pixel-size UM       the width of one pixel (micrometres), for the pictures' length bar
  and every option of xquant quantify (--standard, --strip, --by-difference, --oxides, --ratio,
  --normalise, --mac, --dose-from-counts, --resolution, --take-off), or with --thin-film every
  option of xquant thin (--zeta, --standard SYM=FILE[:MATERIAL[:UGCM2]], --k-factors,
  --detector-model, --solid-angle, --mass-thickness, --density, --tilt, --dose ...)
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

Without any --standard the map is standardless: the analysis of the mean spectrum (detector,
elements, their families and fit) is applied to every pixel, each line against its computed pure
element as xquant quantify does one spectrum; NAME-total.npy only when dose and solid angle make the
total absolute. With --thin-film each pixel is a thin film quantified as xquant thin does one
spectrum (the k-factors or zeta factors prepared once, the lines fitted with the fit of the mean
spectrum); there is no total, and by --zeta NAME-rhot.npy, NAME-rhot-sigma.npy (ug/cm2),
NAME-thickness.npy and NAME-thickness-sigma.npy (nm) hold the mass thickness and thickness. The
dose of a pixel is that of the --calibration spectrum (or --dose).

Examples:
  xquant map quantify --model xpp --calibration sum.msa --elements FE,CR,NI \
      --standard FE=fe.msa --standard CR=cr.msa --standard NI=ni.msa cube.npy fractions.npy
  xquant map quantify --model xpp --detector-model polymer-si-grid --oxides --calibration sum.msa \
      cube.npy fractions.npy
  xquant map quantify --thin-film --zeta --standard FE=fe.msa:Fe:30 --standard NI=ni.msa:Ni:30 \
      --calibration pixel.msa stem.npy film.npy
)",
    runMapQuantifyForm};

}  // namespace xq
