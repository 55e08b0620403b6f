// `xquant zafquant|semiquant|microquant|thinfilm`: measurement files, or spectra in their place,
// quantified by the computation of one of the interactive programs; zafquant's k-ratios also by
// the XPP correction.
#include "cli/method_form.h"
#include "cli/quantification_run.h"
#include "cli/spectrum_source.h"
#include "cli/subcommand.h"
#include "cli/xpp_files.h"

namespace xq {

namespace {

// Serves four commands with one handler template: the command's name is the template argument, so
// the four Subcommand objects hold separate functions of the same signature. The handler puts that
// name before the arguments and lets the form found in them choose the runner: measurement files,
// spectra, or either of the two with the XPP model. The rest is text put together at compile time,
// where shared macros hold the option groups and a command's help shows just the groups its
// Subcommand names.
template <const char* name>
int runMethod(const std::vector<std::string>& arguments, const CommandStreams& streams) {
    const std::vector<std::string> line = withWords({name}, arguments);
    // The form is found from the bare arguments, while the runners take the line that starts with
    // the command's name.
    switch (methodFormOf(arguments, false)) {
        case MethodForm::xpp: return runXppFiles(line, streams);
        case MethodForm::spectra: return runOnSpectra(line, streams);
        case MethodForm::xppOnSpectra: return runXppOnSpectra(line, streams);
        // Measurement files leave the switch for the return at the end, which also gives the
        // function a result on the path after the switch. With no default label, a compiler can
        // warn when a new form has no case.
        case MethodForm::measurementFiles: break;
    }
    return runQuantification(line, streams, nullptr);
}

// These are named arrays because a template argument of pointer type cannot point to a string
// literal. The same array also fills the Subcommand's name, so the word a user types and the word
// given to the runners cannot differ.
constexpr char zafquantName[] = "zafquant";
constexpr char semiquantName[] = "semiquant";
constexpr char microquantName[] = "microquant";
constexpr char thinfilmName[] = "thinfilm";

// A macro and not a constant, because the compiler joins neighbouring string literals but not
// pointers to them. A piece has to end with a newline, or the next group would continue on its
// last line.
#define XQ_FILE_OPTIONS \
    "  --conditions FILE     Cond.dat to use (default: Cond.dat beside each file)\n" \
    "  --oxides              add oxide per cents, with the usual oxide of each element (SiO2, Al2O3, FeO ...)\n" \
    "  --ratio SYM=R,...     oxygen atoms per atom for these elements (implies --oxides): --ratio FE=1.5,TI=2\n" \
    "  --format table|csv|json\n" \
    "                        output form (default table); CSV has a header row, JSON one object per file\n" \
    "  --uncertainty         one-sigma counting uncertainties of weight and atomic per cents (intensities\n" \
    "                        must be counts, not count rates)\n"

// Kept apart from the file options because microquant leaves it out.
#define XQ_DETECTOR_OPTION \
    "  --detector FILE       spt.dat to use (default: spt.dat beside each file; not with --kratios)\n"

// Part of the zafquant and microquant options; the other two commands do not list it.
#define XQ_KRATIO_OPTION \
    "  --kratios             the intensities are k-ratios against pure-element standards: the corrections\n" \
    "                        start from them, the total is not forced to 100 %\n"

// With a beam energy of 15 keV the limit E0/1.5 in this text is 10 keV.
#define XQ_SPECTRUM_OPTIONS \
    "Spectra (EMSA/MSA files) in place of measurement files, with the spectrum's #BEAMKV, #XTILTSTGE,\n" \
    "#ELEVANGLE and detector layers (--conditions and --detector override):\n" \
    "  --lines SYM:L,...     the line families to fit (FE:K,MO:L,PB:M)\n" \
    "  --elements SYM,...    each element's K family when its edge is below E0/1.5, else L, else M\n" \
    "  --resolution EV       FWHM at Mn Ka when the spectrum has no #FWHMMNKA\n" \
    "  --no-refine           keep the file's offset, gain and resolution (default: refined once)\n"

// The argument has to be a string literal, since it is joined to the text around it; a name such
// as zafquantName would not compile here.
#define XQ_METHOD_HELP(program) \
    "Quantifies measurement files (NAME.dat: five header lines, then one line per element) by the\n" \
    "computation of " program ", with its results to the last bit.\n"

// The raw string keeps its line breaks and spaces as typed, so the columns here must line up with
// those in the macros. A closing parenthesis may stand in the text, but one directly followed by a
// double quote would end it.
constexpr const char* zafquantOptions =
    XQ_FILE_OPTIONS XQ_DETECTOR_OPTION XQ_KRATIO_OPTION XQ_SPECTRUM_OPTIONS
    R"(The XPP matrix correction (Pouchou & Pichoir 1991, with Reed's characteristic fluorescence), B to U:
  --model legacy|xpp    legacy (the default): zafquant's own correction, unchanged; xpp: the XPP model,
                        from measured k-ratios (--kratios) or after zafquant's standardless first stage
  --mac heinrich|xraylib
                        mass absorption coefficients: Heinrich 1986 with Pouchou & Pichoir's 1991
                        values for light elements and special pairs (default), or xraylib's CS_Total
  --by-difference SYM   an element not measured: its mass fraction is 1 minus all the others
  --oxides, --ratio SYM=R,...
                        oxygen by stoichiometry as part of the specimen inside the correction
  --normalise none|100|TOTAL
                        scale the mass fractions to add up to TOTAL per cent (default: none with
                        --kratios, 100 for standardless k-ratios); the analytical total is always shown
)";

}  // namespace

// A const object at namespace scope is private to its source file unless it was first declared
// extern, so without this line other files could not link to the four commands.
extern const Subcommand zafquantCommand, semiquantCommand, microquantCommand, thinfilmCommand;

// The raw help text begins with a line break, which leaves a blank line between the description
// and the examples.
const Subcommand zafquantCommand{
    zafquantName,
    "xquant zafquant [options] FILE...\n"
    "xquant zafquant --lines SYM:L,...|--elements SYM,... [options] SPECTRUM.msa...\n"
    "xquant zafquant --model xpp [options] FILE...",
    zafquantOptions,
    XQ_METHOD_HELP("zafquant") R"(
Examples:
  xquant zafquant run1/spot*.dat
  xquant zafquant --kratios --conditions std/Cond.dat kratios.dat
  xquant zafquant --elements FE,CR,NI steel.msa
  xquant zafquant --model xpp --kratios --by-difference O kratios.dat
)",
    runMethod<zafquantName>};

const Subcommand semiquantCommand{
    semiquantName,
    "xquant semiquant [options] FILE...\n"
    "xquant semiquant --lines SYM:L,...|--elements SYM,... [options] SPECTRUM.msa...",
    XQ_FILE_OPTIONS XQ_DETECTOR_OPTION XQ_SPECTRUM_OPTIONS,
    XQ_METHOD_HELP("semiquant") R"(
Examples:
  xquant semiquant --oxides --ratio FE=1.5 --format csv sample.dat > sample.csv
)",
    runMethod<semiquantName>};

// Here the raw help text starts directly after its opening parenthesis, so the sentence on the
// detector file follows the description without a blank line.
const Subcommand microquantCommand{
    microquantName,
    "xquant microquant --spectrometer eds|wds [options] FILE...\n"
    "xquant microquant --spectrometer eds|wds --lines SYM:L,...|--elements SYM,... [options] SPECTRUM.msa...",
    "  --spectrometer eds|wds\n"
    "                        the spectrometer (required)\n" XQ_FILE_OPTIONS XQ_KRATIO_OPTION XQ_SPECTRUM_OPTIONS,
    XQ_METHOD_HELP("microquant") R"(microquant reads no detector file.

Examples:
  xquant microquant --spectrometer wds --format json --uncertainty a.dat b.dat
)",
    runMethod<microquantName>};

// The option groups are the same as semiquant's, so a change to one of those macros shows in both.
const Subcommand thinfilmCommand{
    thinfilmName,
    "xquant thinfilm [options] FILE...\n"
    "xquant thinfilm --lines SYM:L,...|--elements SYM,... [options] SPECTRUM.msa...",
    XQ_FILE_OPTIONS XQ_DETECTOR_OPTION XQ_SPECTRUM_OPTIONS,
    XQ_METHOD_HELP("thinfilm") R"(
Examples:
  xquant thinfilm --format csv film1.dat film2.dat
)",
    runMethod<thinfilmName>};

}  // namespace xq
