// `xquant map METHOD ...`: a whole map of intensities, or a spectrum image, quantified pixel by
// pixel by one method's computation, prepared once. The word after "map" chooses the form.
#include "cli/method_form.h"
#include "cli/quantification_run.h"
#include "cli/spectrum_source.h"
#include "cli/subcommand.h"
#include "cli/xpp_files.h"

namespace xq {

namespace {

// Runs the map form of one method, whose name is the template argument, so four instantiations
// serve the four methods. runSubcommand matches the word after "map" against the forms and calls
// the instantiation with the arguments that follow it. The function puts the removed words back
// and picks a runner by the kind of input and model the arguments ask for. A word that matches no
// form ends in refuseMap, which takes the plain quantification route.
template <const char* name>
int runMapOf(const std::vector<std::string>& arguments, const CommandStreams& streams) {
    // For `xquant map zafquant --lines SI:K a.npy b.npy` the arguments arrive as `--lines SI:K
    // a.npy b.npy`; the runners get the line with "map zafquant" in front again.
    const std::vector<std::string> line = withWords({"map", name}, arguments);
    switch (methodFormOf(arguments, true)) {
        case MethodForm::xpp: return runXppFiles(line, streams);  // refused: maps have the legacy model only
        case MethodForm::spectra: return runOnSpectra(line, streams);
        case MethodForm::xppOnSpectra: return runXppOnSpectra(line, streams);
        case MethodForm::measurementFiles: break;
    }
    // Plain intensity maps leave the switch by its break and share the runner that refuseMap uses.
    return runQuantification(line, streams, nullptr);
}

// `xquant map` without a method, or with a word that names none.
int refuseMap(const std::vector<std::string>& arguments, const CommandStreams& streams) {
    // The unmatched word is still in the arguments, so `xquant map foo` is passed on as "map foo".
    return runQuantification(withWords({"map"}, arguments), streams, nullptr);
}

// A string literal cannot be a template argument, but a named array with static storage can. The
// same arrays name the forms below, so the word that is matched and the word that is put back
// cannot differ.
constexpr char zafquantName[] = "zafquant";
constexpr char semiquantName[] = "semiquant";
constexpr char microquantName[] = "microquant";
constexpr char thinfilmName[] = "thinfilm";

// This text is also parsed: optionsTakingValues treats an option followed by one blank and a value
// as taking a value, so `--threads N` does and `--kratios`, padded with several blanks, does not.
// Keep that spacing when editing.
constexpr const char* mapOptions = R"(  --lines SYM:L,...     the line of each value along the map's last axis, in order (required)
  --conditions FILE     Cond.dat to use (default: Cond.dat beside the map)
  --detector FILE       spt.dat to use (default: spt.dat beside the map; not for microquant, nor with
                        --kratios)
  --spectrometer eds|wds
                        microquant's spectrometer (required for microquant)
  --kratios             the intensities are k-ratios (zafquant, microquant)
  --threads N           threads to use (default: all cores)
  --no-precompute       run the whole computation for every pixel (for comparison)
A spectrum image (.npy cube, last axis the channels) in place of the intensities:
  --spectra             INPUT is a spectrum image; each pixel's lines are fitted first
  --elements SYM,...    each element's K family when its edge is below E0/1.5, else L, else M
  --calibration FILE.msa
                        the cube's energy scale, resolution and beam, from a spectrum of it
  --offset EV, --gain EV, --resolution EV, --beam-kv KV
                        the cube's energy scale and beam without a calibration spectrum
  --no-refine           keep the calibration (default: refined once on the sum spectrum)
)";

constexpr const char* mapHelp = R"(Quantifies a whole X-ray map pixel by pixel, with the results of the measurement-file route to
the last bit: INPUT is .npy or .csv (the last axis the lines of --lines), OUTPUT the weight
fractions, of the same shape, as .npy or .csv. A pixel the method cannot quantify is NaN.

Examples:
  xquant map zafquant --lines SI:K,CR:K,FE:K,NI:K --threads 8 map.npy fractions.npy
  xquant map thinfilm --lines CU:K,AU:L counts.csv fractions.csv
  xquant map semiquant --spectra --lines FE:K,NI:K --calibration sum.msa cube.npy fractions.npy
)";

}  // namespace

// Gives these const objects external linkage, which they would otherwise lack.
extern const Subcommand mapCommand, mapZafquantForm, mapSemiquantForm, mapMicroquantForm, mapThinfilmForm;

// refuseMap is reached when the first word is no form's name, since runSubcommand tries the forms
// before it calls the command's own function.
const Subcommand mapCommand{"map",
                            "xquant map METHOD --lines SYMBOL:LINE,... [options] INPUT OUTPUT\n"
                            "xquant map METHOD --spectra --lines SYM:L,... [--calibration FILE.msa] [options] CUBE.npy OUTPUT",
                            mapOptions, mapHelp, refuseMap, mapForms};

const Subcommand mapZafquantForm{zafquantName, "xquant map zafquant --lines SYMBOL:LINE,... [options] INPUT OUTPUT",
                                 mapOptions, mapHelp, runMapOf<zafquantName>};
const Subcommand mapSemiquantForm{semiquantName, "xquant map semiquant --lines SYMBOL:LINE,... [options] INPUT OUTPUT",
                                  mapOptions, mapHelp, runMapOf<semiquantName>};
const Subcommand mapMicroquantForm{
    microquantName, "xquant map microquant --spectrometer eds|wds --lines SYMBOL:LINE,... [options] INPUT OUTPUT",
    mapOptions, mapHelp, runMapOf<microquantName>};
const Subcommand mapThinfilmForm{thinfilmName, "xquant map thinfilm --lines SYMBOL:LINE,... [options] INPUT OUTPUT",
                                 mapOptions, mapHelp, runMapOf<thinfilmName>};

}  // namespace xq
