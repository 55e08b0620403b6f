// `xquant extract`: the net line intensities of EMSA spectra and of spectrum images.
#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <optional>
#include <thread>

#include "cli/output_text.h"
#include "cli/quantification_run.h"
#include "cli/extract_files.h"
#include "cli/spectrum_source.h"
#include "core/checked_math.h"
#include "core/output_file.h"
#include "core/text.h"
#include "plot/render.h"

namespace xq {

namespace fs = std::filesystem;
namespace sp = spectrum;

namespace {

// Narrowing to float limits the digits printed in every format. Counts above 16777216 are no
// longer all exact: 16777217 becomes 16777216.
std::string numberText(double value) { return floatText(static_cast<float>(value)); }

// Prints fitted spectra one at a time as a table, CSV or JSON. The calls must come in the order
// begin, write for each spectrum, end, because the CSV heading and the JSON brackets are printed
// by the outer two. It keeps a reference to the stream, which must outlive it.
class ExtractWriter {
public:
    ExtractWriter(std::ostream& out, OutputFormat format) : out_(out), format_(format) {}

    void begin() {
        if (format_ == OutputFormat::csv)
            out_ << "file,symbol,line,intensity,sigma,familyIntensity,negative,liveTimeS,offsetEv,gainEv,fwhmMnKaEv\n";
        if (format_ == OutputFormat::json) out_ << "[";
    }

    void write(const std::string& file, const FittedFile& f) {
        const sp::Calibration& c = f.fit.calibration;
        const std::optional<double>& live = f.spectrum.liveTimeS;
        if (format_ == OutputFormat::table) {
            // The blank line goes before every spectrum but the first, so the output neither
            // starts nor ends with one.
            if (written_ > 0) out_ << '\n';
            out_ << file << ": live time " << (live ? numberText(*live) + " s" : std::string("unknown"))
                 << "; calibration " << calibrationText(c) << '\n';
            out_ << "  Line        Intensity        Sigma       Family\n";
            for (std::size_t i = 0; i < f.families.size(); ++i) {
                // Entry i of the fit's lines belongs to family i. The loop is bounded by the
                // families, so any further entries in the fit are not printed.
                const sp::LineIntensity& l = f.fit.lines[i];
                char row[160];
                std::snprintf(row, sizeof row, "  %-6s %14.2f %12.2f %12.2f%s\n", sp::familyName(f.families[i]).c_str(),
                              l.intensity, l.sigma, l.familyIntensity, l.intensity < 0 ? "  negative" : "");
                out_ << row;
            }
        } else if (format_ == OutputFormat::csv) {
            for (std::size_t i = 0; i < f.families.size(); ++i) {
                const std::string name = sp::familyName(f.families[i]);
                const sp::LineIntensity& l = f.fit.lines[i];
                // The family name is split at its first space into symbol and line, so "FE K"
                // gives "FE" and "K". The JSON branch does the same, and both depend on familyName
                // putting a space there.
                out_ << csvField(file) << ',' << name.substr(0, name.find(' ')) << ',' << name.substr(name.find(' ') + 1)
                     << ',' << numberText(l.intensity) << ',' << numberText(l.sigma) << ','
                     << numberText(l.familyIntensity) << ',' << (l.intensity < 0 ? "true" : "false") << ','
                     << (live ? numberText(*live) : "") << ',' << numberText(c.offsetEv) << ','
                     << numberText(c.gainEv) << ',' << numberText(c.fwhmMnKaEv) << '\n';
            }
        } else {
            // The separator is written before an item, not after it, since nobody knows yet
            // whether another spectrum will succeed. The first item gets a line break and later
            // ones a comma, so no trailing comma can appear. An unknown live time becomes null
            // here and an empty field in CSV.
            out_ << (written_ > 0 ? ",\n " : "\n ") << "{\"file\": " << jsonString(file)
                 << ", \"liveTimeS\": " << (live ? numberText(*live) : "null") << ", \"calibration\": {\"offsetEv\": "
                 << numberText(c.offsetEv) << ", \"gainEv\": " << numberText(c.gainEv)
                 << ", \"fwhmMnKaEv\": " << numberText(c.fwhmMnKaEv)
                 << ", \"refined\": " << (f.fit.calibrationRefined ? "true" : "false")
                 << ", \"resolutionEstimated\": " << (f.fit.resolutionEstimated ? "true" : "false")
                 << "}, \"lineShape\": {\"tailAt1Kev\": " << numberText(f.fit.shape.tailAt1Kev)
                 << ", \"tailPower\": " << numberText(f.fit.shape.tailPower)
                 << ", \"tailLengthSigmas\": " << numberText(f.fit.shape.tailLengthSigmas)
                 << ", \"shelfAt1Kev\": " << numberText(f.fit.shape.shelfAt1Kev)
                 << "}, \"reducedChiSquare\": " << numberText(f.fit.reducedChiSquare) << ", \"fitRangeEv\": ["
                 << numberText(f.fit.range.lowEv) << ", " << numberText(f.fit.range.highEv) << "], \"lines\": [";
            for (std::size_t i = 0; i < f.families.size(); ++i) {
                const std::string name = sp::familyName(f.families[i]);
                const sp::LineIntensity& l = f.fit.lines[i];
                out_ << (i ? ", " : "") << "{\"symbol\": " << jsonString(name.substr(0, name.find(' ')))
                     << ", \"line\": " << jsonString(name.substr(name.find(' ') + 1))
                     << ", \"intensity\": " << numberText(l.intensity) << ", \"sigma\": " << numberText(l.sigma)
                     << ", \"familyIntensity\": " << numberText(l.familyIntensity)
                     << ", \"negative\": " << (l.intensity < 0 ? "true" : "false") << "}";
            }
            out_ << "]}";
        }
        // Counted after the item is printed, because the separators above test whether anything
        // came before it.
        ++written_;
        // Finished results reach the reader before the next fit starts, which may take a while.
        out_.flush();
    }

    // Closes the JSON array. If no spectrum was written, the output is "[" followed by "]", still
    // a valid empty array.
    void end() {
        if (format_ == OutputFormat::json) out_ << (written_ > 0 ? "\n]\n" : "]\n");
    }

private:
    std::ostream& out_;
    OutputFormat format_;
    int written_ = 0;
};

/// The files extract reads: none of its outputs may be one of them.
std::vector<fs::path> inputsOf(const SpectrumOptions& o) {
    std::vector<fs::path> inputs(o.operands.begin(), o.operands.end());
    // The calibration file is read as well, so it needs the same protection as the operands.
    if (o.calibrationFile) inputs.emplace_back(*o.calibrationFile);
    return inputs;
}

/// The plot file, made before the fit so that a name that cannot be written is found first.
struct PlotOutput {
    // Members are initialised in the order declared, so the format is worked out from the name
    // before the output file is made. If plotFormatOf throws, no file has been touched. Keep
    // format ahead of file.
    plot::PlotFormat format;
    OutputFile file;
    PlotOutput(const std::string& name, const std::vector<fs::path>& inputs)
        : format(plot::plotFormatOf(name)), file(name, inputs) {}
    // The commit comes last, once all the picture's bytes have been appended.
    void write(const plot::Plot& picture) {
        file.append(plot::plotBytes(picture, format));
        file.commit();
    }
};

// Handles two kinds of input. A first operand ending in .npy selects the spectrum image path,
// which writes a map and returns early; otherwise each operand is fitted as a spectrum of its own
// and printed through ExtractWriter.
int runExtract(const SpectrumOptions& o, std::ostream& out, std::ostream& err, bool progressBar) {
    // Zero threads means the option was not given. hardware_concurrency may itself return 0 when
    // the number of cores is unknown, hence the lower limit of one.
    const unsigned threads = o.threads ? o.threads : std::max(1u, std::thread::hardware_concurrency());
    const std::vector<fs::path> inputs = inputsOf(o);
    if (endsWith(o.operands[0], ".npy")) {
        if (o.operands.size() != 2 || !endsWith(o.operands[1], ".npy"))
            throw UsageError("xquant extract takes one CUBE.npy and one INTENSITIES.npy");
        if (o.writeMeasurement) throw UsageError("--write-measurement is for spectrum files");
        // Writing the intensities over the cube would destroy the measurement they come from.
        refuseOutputOverInput(o.operands[0], o.operands[1]);
        std::optional<PlotOutput> plotOutput;
        if (o.plot) plotOutput.emplace(*o.plot, inputs);
        const CubeSetting setting = cubeSettingOf(o);
        std::vector<std::string> notes;
        std::vector<sp::FamilyLines> families;
        if (!o.elements.empty()) {
            // The beam energy decides which family an element gets: K if its edge lies below
            // E0/1.5. At 15 kV the limit is 10 keV, so iron, with its K edge near 7.1 keV, gets K,
            // and molybdenum, near 20 keV, does not. Families named with --lines need no such
            // choice.
            if (!setting.beamKv) throw UsageError("--elements needs the beam energy: give --beam-kv KV");
            families = familiesOfElements(o.elements, *setting.beamKv, 0, notes);
        } else {
            families = familiesOfLines(o.lines);
        }
        // Printed before the fit, so notes on the chosen families appear ahead of a long
        // computation.
        printNotes(err, o.operands[0], notes);
        FittedCube fitted = fitCubeFile(o.operands[0], families, setting, o, threads, progressBar, err);
        MapArray map;
        map.shape = fitted.shape;
        // Moving avoids a second copy of a large array. Only the intensities are given up; the
        // shape, sum spectrum and sum fit in fitted stay valid, and the plot below still uses the
        // latter two.
        map.values = std::move(fitted.intensities.values);
        writeNpyMap(o.operands[1], map);
        if (plotOutput) {
            // The sum spectrum and the model every pixel was fitted by.
            plotOutput->write(fitPlotOf({fs::path(o.operands[0]).filename().string() + " (sum spectrum)", fitted.sum,
                                         fitted.sumFit, fitted.families, setting.beamKv, o.logPlot, o.plotRangeKev}));
        }
        return exitDone;
    }
    // Each of these outputs describes a single spectrum, so several operands would leave it
    // unclear which one is meant.
    if ((o.plot || o.writeMeasurement) && o.operands.size() != 1)
        throw UsageError("--plot and --write-measurement take one spectrum");
    // The outputs' names and files are checked before any fit: their faults are their own.
    std::optional<PlotOutput> plotOutput;
    std::optional<OutputFile> measurementOutput;
    if (o.writeMeasurement) {
        // The name is checked before the output object is made, so a refused name creates nothing.
        refuseMeasurementName(*o.writeMeasurement);
        measurementOutput.emplace(*o.writeMeasurement, inputs);
    }
    if (o.plot) plotOutput.emplace(*o.plot, inputs);
    ExtractWriter writer(out, o.format);
    writer.begin();
    int failed = 0;
    // Keeps the one fitted spectrum beyond the loop for the plot and measurement outputs. It stays
    // empty if that fit fails, and then neither output is written or committed.
    std::optional<FittedFile> drawn;
    for (const std::string& file : o.operands) {
        // One spectrum that fails with an AnalysisError is reported and counted, and the loop goes
        // on to the next. Exceptions of other types are not caught here and end the whole run.
        try {
            FittedFile fitted = fitFile(file, o);
            printNotes(err, file, fitted.notes);
            writer.write(file, fitted);
            // The move must follow the print calls above, since it leaves fitted without its
            // contents.
            if (plotOutput || measurementOutput) drawn = std::move(fitted);
        } catch (const AnalysisError& error) {
            ++failed;
            // Results printed so far are pushed out first, so the message appears after them when
            // both streams share a terminal.
            out.flush();
            const std::string message = error.what();
            // rfind with position 0 tests only whether the message starts with the file name.
            // "a.msa: no counts" is left alone, while "File not found: a.msa" becomes "a.msa: File
            // not found: a.msa".
            err << "xquant: " << (message.rfind(file, 0) == 0 ? message : file + ": " + message) << std::endl;
        }
    }
    // Called even after failures, so that the JSON array is closed.
    writer.end();
    if (failed > 0) err << "xquant: " << failed << " of " << o.operands.size() << " spectra could not be fitted" << std::endl;
    if (drawn) {
        const std::string& file = o.operands[0];
        if (measurementOutput) {
            measurementOutput->append(measurementText(file, *drawn));
            measurementOutput->commit();
        }
        if (plotOutput) {
            // The beam energy recorded in the spectrum takes precedence, and the command line
            // value fills in when there is none.
            const std::optional<double> beamKv = drawn->spectrum.beamKv ? drawn->spectrum.beamKv : o.beamKv;
            // The stripped elements were fitted too, so their families are added to a copy for the
            // plot. The measurement text and the printed results use the unextended list.
            std::vector<sp::FamilyLines> fittedFamilies = drawn->families;
            fittedFamilies.insert(fittedFamilies.end(), drawn->interferences.begin(), drawn->interferences.end());
            plotOutput->write(fitPlotOf({fs::path(file).filename().string(), drawn->spectrum.counts, drawn->fit,
                                         fittedFamilies, beamKv, o.logPlot, o.plotRangeKev}));
        }
    }
    // A single failed spectrum changes the exit status, even if the others were printed, so a
    // calling script can notice.
    return failed > 0 ? exitSomeFailed : exitDone;
}


int runExtractCommand(const std::vector<std::string>& arguments, const CommandStreams& streams) {
    return parseAndRun(
        streams.err, "the spectrum image", [&] { return parseExtract(arguments); },
        [&](const SpectrumOptions& options) { return runExtract(options, streams.out, streams.err, streams.progressBar); });
}

}  // namespace

// Without this extern declaration the const definition below would be visible in this source file
// alone, and the linker could not resolve uses of it elsewhere.
extern const Subcommand extractCommand;
const Subcommand extractCommand{
    "extract",
    "xquant extract --lines SYM:L,...|--elements SYM,... [options] SPECTRUM.msa...\n"
    "xquant extract --lines ... --offset EV --gain EV --resolution EV [--beam-kv KV] CUBE.npy INTENSITIES.npy",
    R"(  --lines SYM:L,...     the line families to fit (FE:K,MO:L,PB:M)
  --elements SYM,...    each element's K family when its edge is below E0/1.5, else L, else M
  --resolution EV       FWHM at Mn Ka (default: the file's #FWHMMNKA, else estimated from its lines)
  --no-refine           keep the file's offset, gain and resolution (default: refined within a few
                        eV and 0.2 % of gain, and only where that fits the spectrum clearly better)
  --strip SYM,...       elements present but not reported (coating, grid, substrate): fitted
  --low-energy EV       fit nothing below EV (default 100 eV, or above the noise peak at 0 eV)
  --detector-model NAME|FILE
                        the detector whose efficiency weighs the lines within a family (default:
                        the one the file's keywords describe, else polymer-si-grid)
  --suggest             list the lines at the largest peaks the fit leaves unexplained
  --offset EV, --gain EV, --beam-kv KV, --calibration FILE.msa
                        a spectrum image's energy scale and beam
  --threads N           a spectrum image's threads (default: all cores)
  --format table|csv|json
                        output form (default table)
  --write-measurement NAME.dat
                        also write the measurement file the interactive programs read
  --plot FILE.svg|FILE.png [--plot-scale log|linear] [--plot-range LOW:HIGH]
                        draw the spectrum (a cube's sum spectrum), the fit, the residual and the
                        line markers, from 0 to the beam energy unless LOW:HIGH keV are given
)",
    R"(Fits EMSA/MSA spectra, or spectrum images (.npy cubes, last axis the channels), and prints each
line's alpha-group net counts (intensity), their sigma and the whole family's counts; for a cube,
writes the intensities of every pixel to INTENSITIES.npy.

Examples:
  xquant extract --elements FE,CR,NI steel.msa
  xquant extract --lines FE:K,NI:K --write-measurement steel.dat steel.msa
)",
    runExtractCommand};

}  // namespace xq
