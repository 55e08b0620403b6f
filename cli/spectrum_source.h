// Spectra and spectrum images on xquant's command line: the options that fit them, the fit of
// one spectrum or of a cube, and spectra as the analyses of a method's quantification.
#pragma once

#include <memory>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "cli/option_readers.h"
#include "cli/quantification_run.h"
#include "cli/subcommand.h"
#include "spectrum/emsa_file.h"
#include "spectrum/spectrum_cube.h"
#include "spectrum/spectrum_fit.h"

namespace xq {

/// The options that fit spectra and spectrum images, and extract's own.
struct SpectrumOptions {
    bool mapSpectra = false;
    std::string lines, elements;
    std::optional<double> resolutionEv, offsetEv, gainEv, beamKv, lowLimitEv;
    std::optional<double> tiltDeg, takeOffDeg;  ///< a method on spectra: in place of the files' values
    std::vector<int> strip;  ///< extract: elements fitted, not reported
    bool suggest = false;    ///< extract: list the lines at the largest unexplained residual peaks
    bool refine = true;
    std::optional<std::string> calibrationFile, plot, writeMeasurement, conditions, detector;
    std::optional<std::string> detectorModel;  ///< extract: --detector-model NAME|FILE, the efficiency within a family
    bool findElements = false;  ///< extract (unless --no-find): elements not named, found in the spectrum, fitted too
    bool logPlot = true;
    std::optional<std::pair<double, double>> plotRangeKev;  ///< --plot-range LOW:HIGH
    OutputFormat format = OutputFormat::table;
    unsigned threads = 0;
    std::vector<std::string> operands;  ///< extract's files
};

/// Reads the spectrum option at `scan` into `o` (--lines, unless `onMap`, where they are the
/// map's; --elements, the calibration, --no-refine, --spectra on a map); false for another option.
bool readSpectrumOption(OptionScanner& scan, SpectrumOptions& o, bool onMap);

/// Refuses a command line with neither --lines (`linesGiven`) nor --elements, or with both.
void checkSpectrumOptions(const SpectrumOptions& o, bool linesGiven);

/// The command line of `xquant extract`, the arguments after its word.
SpectrumOptions parseExtract(const std::vector<std::string>& arguments);

/// "offset ... eV, gain ... eV, FWHM(Mn Ka) ... eV"
std::string calibrationText(const spectrum::Calibration& c);

/// True when `text` ends with `ending`, ignoring case.
bool endsWith(const std::string& text, const std::string& ending);

/// The families of --lines SYM:L,...
std::vector<spectrum::FamilyLines> familiesOfLines(const std::string& text);

/// The family of each of --elements SYM,... at the beam energy `beamKv`, noted in `notes`;
/// `topEv` is the spectrum's last energy (0: not known).
std::vector<spectrum::FamilyLines> familiesOfElements(const std::string& text, double beamKv, double topEv,
                                                     std::vector<std::string>& notes);

/// One spectrum file, fitted.
struct FittedFile {
    spectrum::EmsaSpectrum spectrum;
    std::vector<spectrum::FamilyLines> families;        ///< asked for: reported
    std::vector<spectrum::FamilyLines> interferences;   ///< fitted as well: not reported
    std::vector<spectrum::ResidualPeak> residualPeaks;
    spectrum::Calibration start;
    spectrum::SpectrumFit fit;
    std::vector<std::string> notes;
};

/// One spectrum file, read and fitted as the options say.
FittedFile fitFile(const std::string& file, const SpectrumOptions& o);

/// The notes of a file on `err`, one line each.
void printNotes(std::ostream& err, const std::string& file, const std::vector<std::string>& notes);

/// The measurement file the interactive programs read, of a fitted spectrum.
std::string measurementText(const std::string& file, const FittedFile& fitted);

/// A spectrum image's calibration and beam: from --calibration FILE.msa, else --offset, --gain
/// and --resolution (and --beam-kv).
struct CubeSetting {
    spectrum::Calibration calibration;
    std::optional<double> beamKv;
    std::optional<spectrum::EmsaSpectrum> calibrationSpectrum;
};

/// The element table of a fitted spectrum as the method reads it from the measurement file
/// measurementText writes (its symbol and line fields, its intensities as values), and in
/// `measurement` its element lines for messages.
ElementTable elementTableOf(const std::string& file, const FittedFile& fitted, Method method,
                            MeasurementFile& measurement);

/// The calibration and beam of a spectrum image.
CubeSetting cubeSettingOf(const SpectrumOptions& o);

/// The detector efficiency a spectrum's families are drawn with: --detector-model, else the detector
/// the spectrum's keywords describe, else the default detector; the choice said in `notes`.
spectrum::Efficiency efficiencyOf(const SpectrumOptions& o, const std::optional<spectrum::EmsaSpectrum>& spectrum,
                                  std::vector<std::string>& notes);

/// The families of a cube's lines, fitted to every pixel by the model of its sum spectrum.
struct FittedCube {
    std::vector<std::size_t> shape;  ///< of the intensities: the cube's, the last axis the families asked for
    spectrum::CubeIntensities intensities;
    spectrum::Calibration calibration;
    std::vector<double> sum;  ///< the sum spectrum of every pixel
    spectrum::SpectrumFit sumFit;  ///< its model: line shape, calibration, sum peaks, continuum
    std::vector<spectrum::FamilyLines> families;  ///< every family fitted: those asked for, then the others
};

/// A cube fitted at the calibration refined on its sum; notes and the progress bar go to `err`.
FittedCube fitCubeFile(const std::string& input, const std::vector<spectrum::FamilyLines>& families,
                       const CubeSetting& setting, const SpectrumOptions& o, unsigned threads, bool progressBar,
                       std::ostream& err);

/// Spectra as the analyses of a quantification; it reads the options that fit them.
std::unique_ptr<AnalysisSource> spectrumSource(bool progressBar);

/// The same with the options already read (--lines or --elements, --resolution, --no-refine ...):
/// a method's quantification of spectrum files as values, without a command line or progress bar.
/// Its checkOptions and useInstrumentFiles are still to be called, as after a command line.
std::unique_ptr<AnalysisSource> spectrumSource(const SpectrumOptions& options);

/// The refusal of --kratios with spectra: a spectrum's fitted net counts are not k-ratios.
inline constexpr const char* spectraAreNoKRatios =
    "--kratios takes measured k-ratios, not spectra: the spectra's fitted net counts are intensities";

/// `xquant METHOD --lines|--elements ... SPECTRUM.msa...` and `xquant map METHOD --spectra ...`:
/// `arguments` begin with "map" or the method; the command line is read in one pass.
int runOnSpectra(const std::vector<std::string>& arguments, const CommandStreams& streams);

}  // namespace xq
