/*
 * Quantifies thin films from the command line to the printed report. parseThin turns the arguments
 * into a ThinLine, requestOf reads the standards, k-factor table or detector it names into a
 * request, and runThin prepares the analysis on the first unknown that allows it and reuses it for
 * the others. The writers print one report as table, JSON or CSV, the last two drawing an
 * element's numbers from thinFilmElementValues. parseThinFilmLine stops at the request, for maps.
 * The need for a dose must be settled before a spectrum is read, since the reading takes it as an
 * argument.
 */
#include "cli/thin_film_run.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>

#include "cli/quantification_run.h"
#include "cli/command_options.h"
#include "cli/option_readers.h"
#include "cli/output_text.h"
#include "cli/standardless_quantify.h"
#include "core/checked_math.h"
#include "core/file_access.h"
#include "core/text.h"
#include "core/text_record.h"
#include "detector/detector_model.h"
#include "films/film_analysis.h"
#include "films/thin_film_request.h"
#include "spectrum/emsa_file.h"
#include "standards/material_text.h"
#include "xpp/atomic_data.h"
#include "xquant/map_files.h"
#include "xquant/xquant.h"

namespace xq {

namespace fs = std::filesystem;

namespace {

constexpr int oxygen = 8;
// Mass thicknesses are typed and printed in ug/cm2 but held in g/cm2 in ThinLine and in the
// reports: 25 ug/cm2 is 2.5e-5 g/cm2. Multiply on the way in and divide on the way out; zeta
// factors carry the same unit and are divided too.
constexpr double gramsPerMicrogram = 1e-6;

// The option's name is passed in because several options take symbols, and the message has to say
// which one held the bad symbol.
int elementOf(const std::string& symbol, const std::string& option) {
    try {
        return xpp::atomicNumberOf(symbol);
    } catch (const AnalysisError&) {
        throw UsageError(option + ": \"" + shownExcerpt(symbol) + "\" is no element from B to U");
    }
}

// Accepts exactly one letter in either case, so "l" is taken and "La" is refused. After the check
// the text has one character, which makes letter[0] valid.
std::optional<LineFamily> familyOfText(const std::string& text, const std::string& option) {
    const std::string letter = upperCased(text);
    if (letter != "K" && letter != "L" && letter != "M")
        throw UsageError(option + ": the line is K, L or M, not \"" + shownExcerpt(text) + "\"");
    return spectrum::familyNamed(letter[0]);
}

// One --standard argument taken apart but not yet read; requestOf turns it into a
// films::ThinStandard.
struct StandardArgument {
    int atomicNumber = 0;
    std::optional<LineFamily> family;
    std::vector<std::string> files;  // one per detector
    std::string material;
    // In ug/cm2 as typed, unlike ThinLine::massThickness. Its presence on one standard is enough
    // to count as a known standard thickness in doseNeededBy.
    std::optional<double> massThicknessUgCm2;
};

using Format = OutputFormat;

// The command line as parsed, before a file is opened. An empty optional means the option was not
// given, which the checks at the end of parseThin and the code behind the request tell apart from
// a given value.
struct ThinLine {
    films::FilmMethod method = films::FilmMethod::cliffLorimer;
    std::vector<StandardArgument> standards;
    std::optional<std::string> kFactorFile;
    std::optional<std::string> detectorModel;
    std::optional<double> solidAngleSr;
    std::vector<int> elements;
    // Runs parallel to elements: entry i is the line family asked for element i, or empty when the
    // item named none. Both must be appended to together.
    std::vector<std::optional<LineFamily>> families;
    std::optional<int> reference;
    std::vector<int> strip;
    bool oxides = false;
    std::map<int, double> ratios;
    std::optional<double> massThickness;  // g/cm2
    std::optional<double> thicknessNm;
    std::optional<double> densityGcm3;
    bool absorption = true;
    bool printKFactors = false;
    xpp::MacTable mac = xpp::MacTable::heinrich;
    // What replaces the values in the unknowns' files. requestOf hands the standards a reduced set
    // without dose and tilt.
    films::SpectrumOverrides overrides;
    Format format = Format::table;
    std::vector<std::string> unknowns;
};

// SYM[:L]=FILE[,FILE...][:MATERIAL[:UGCM2]]
StandardArgument standardOf(const std::string& text) {
    // Split at the first equals sign, so a later one belongs to the file name or material; an
    // argument with nothing on one side is refused before it is taken apart.
    const std::size_t equals = text.find('=');
    if (equals == std::string::npos || equals == 0 || equals + 1 == text.size())
        throw UsageError("--standard takes SYM=FILE[:MATERIAL[:UGCM2]] (SI=sio2.msa:SiO2:25), not \"" +
                         shownExcerpt(text) + "\"");
    StandardArgument s;
    std::string element = text.substr(0, equals);
    if (const std::size_t colon = element.find(':'); colon != std::string::npos) {
        s.family = familyOfText(element.substr(colon + 1), "--standard " + text);
        element = element.substr(0, colon);
    }
    s.atomicNumber = elementOf(element, "--standard");
    std::string rest = text.substr(equals + 1);
    // The first colon after the equals sign ends the files. When there is none, substr with npos
    // takes the whole text as files and the function returns below without a material.
    const std::size_t colon = rest.find(':');
    const std::string files = rest.substr(0, colon);
    // A comma separates the spectra of one standard taken by different detectors, and their order
    // is kept as the detector order. They stay separate spectra here and are not summed.
    for (const std::string& file : splitAt(files, ',')) {
        if (file.empty()) throw UsageError("--standard " + text + ": an empty file name");
        s.files.push_back(file);
    }
    if (colon == std::string::npos) return s;
    std::string material = rest.substr(colon + 1);
    // A mass thickness follows the material after one more colon: "SiO2:25", "O:0.53,SI:0.47:25".
    // Mass fractions are told from a formula by the element symbol before their first colon.
    const std::size_t firstColon = material.find(':');
    // Whether the material is a list of mass fractions decides how its colons are counted. An
    // exception from atomicNumberOf is the ordinary answer for a formula: "SiO2" is no element
    // symbol, so fractions stays false.
    bool fractions = false;
    if (firstColon != std::string::npos) {
        try {
            xpp::atomicNumberOf(material.substr(0, firstColon));
            fractions = true;
        } catch (const AnalysisError&) {
        }
    }
    // One element and one number ("Fe:30") is the pure element's formula with its mass thickness
    // when the number is above 1 (no mass fraction is), and a mass fraction ("FE:1") otherwise.
    if (fractions && material.find(',') == std::string::npos &&
        std::count(material.begin(), material.end(), ':') == 1) {
        // "Fe:30" becomes the formula Fe with 30 ug/cm2, while "FE:1" stays a mass fraction. A
        // pure film of 0.5 ug/cm2 therefore has to be written "Fe:1:0.5", whose two colons skip
        // this rule.
        const std::optional<double> number = decimalValue(material.substr(firstColon + 1));
        if (number && *number > 1) fractions = false;
    }
    // A mass thickness can only hang on the last item of a list. In "O:0.53,SI:0.47:25" that item
    // is "SI:0.47:25", whose two colons show that 25 is the thickness; in "O:0.53,SI:0.47" the
    // single colon belongs to the fraction. For a formula one colon is enough.
    const std::string lastItem = material.substr(material.rfind(',') == std::string::npos ? 0 : material.rfind(',') + 1);
    const bool thickness = fractions ? std::count(lastItem.begin(), lastItem.end(), ':') == 2
                                     : firstColon != std::string::npos;
    if (thickness) {
        // Cuts at the last colon, which leaves "O:0.53,SI:0.47" or "SiO2" as the material text.
        const std::size_t last = material.rfind(':');
        s.massThicknessUgCm2 = positiveOption("--standard " + text + ": the mass thickness (ug/cm2)", material.substr(last + 1));
        material = material.substr(0, last);
    }
    // Reached with no text for "SI=a.msa:". Leaving the colon out altogether is how a standard
    // without a material is written, and that case has already returned.
    if (material.empty()) throw UsageError("--standard " + text + ": an empty material after the colon");
    s.material = material;
    return s;
}

// Scans from index 1, so arguments must begin with a command word; the callers put one there with
// withWords. Each branch fills its field and checks that value alone, and the rules between
// options follow after the loop, which leaves their order free.
ThinLine parseThin(const std::vector<std::string>& arguments, const std::function<bool(OptionScanner&)>& ownOption = {}) {
    ThinLine line;
    OptionScanner scan(arguments, 1);
    while (scan.nextOption(line.unknowns)) {
        // The caller's options come first, so a command that embeds this one can take over a name
        // handled below. An option it returns true for is not looked at again.
        if (ownOption && ownOption(scan)) continue;
        const std::string& argument = scan.name();
        const auto value = [&scan] { return scan.value(); };
        const auto flag = [&scan] { scan.flag(); };
        // Consumed without effect, since this parser reads nothing but thin-film lines;
        // asksForThinFilm is the test for the word.
        if (argument == "--thin-film") {
            flag();
        } else if (argument == "--zeta") {
            flag();
            line.method = films::FilmMethod::zeta;
        } else if (argument == "--standard") {
            line.standards.push_back(standardOf(value()));
        } else if (argument == "--k-factors") {
            line.kFactorFile = value();
        } else if (argument == "--detector-model") {
            line.detectorModel = value();
        } else if (argument == "--solid-angle") {
            line.solidAngleSr = positiveOption("--solid-angle (sr)", value());
        } else if (argument == "--elements" || argument == "--lines") {
            // "FE,PT:L" gives the elements Fe and Pt with the families empty and L. The empty
            // entry is pushed as well, because the two vectors are matched by position.
            for (const std::string& item : splitAt(value(), ',')) {
                const std::size_t colon = item.find(':');
                line.elements.push_back(elementOf(item.substr(0, colon), argument));
                line.families.push_back(colon == std::string::npos ? std::nullopt
                                                                   : familyOfText(item.substr(colon + 1), argument));
            }
        } else if (argument == "--reference") {
            line.reference = elementOf(value(), "--reference");
        } else if (argument == "--strip") {
            for (const std::string& symbol : splitAt(value(), ',')) line.strip.push_back(elementOf(symbol, "--strip"));
        } else if (argument == "--oxides") {
            flag();
            line.oxides = true;
        } else if (argument == "--ratio") {
            for (const std::string& item : splitAt(value(), ',')) {
                const std::size_t equals = item.find('=');
                if (equals == 0 || equals == std::string::npos)
                    throw UsageError("--ratio takes SYMBOL=RATIO pairs (FE=1.5,TI=2), not \"" + shownExcerpt(item) + "\"");
                const double ratio = decimalOption<double>("--ratio", item.substr(equals + 1));
                // Zero is allowed and stands for an element without oxygen. FE=1.5 means 1.5
                // oxygen atoms for each iron atom, as in Fe2O3.
                if (ratio < 0) throw UsageError("--ratio: the oxygen ratio of " + item.substr(0, equals) + " is negative");
                line.ratios[elementOf(item.substr(0, equals), "--ratio")] = ratio;
            }
            line.oxides = true;
        } else if (argument == "--mass-thickness") {
            line.massThickness = positiveOption("--mass-thickness (ug/cm2)", value()) * gramsPerMicrogram;
        } else if (argument == "--thickness") {
            line.thicknessNm = positiveOption("--thickness (nm)", value());
        } else if (argument == "--density") {
            line.densityGcm3 = positiveOption("--density (g/cm3)", value());
        } else if (argument == "--no-absorption") {
            flag();
            line.absorption = false;
        } else if (argument == "--print-k-factors") {
            flag();
            line.printKFactors = true;
        } else if (argument == "--dose") {
            line.overrides.dose = positiveOption("--dose (nA s)", value());
        } else if (argument == "--tilt") {
            // One number sets alpha and leaves beta at the default of FilmTilt; a third is
            // refused. At 90 degrees the film would stand edge-on to the beam, so the limits
            // themselves are excluded.
            const std::vector<std::string> parts = splitAt(value(), ',');
            if (parts.size() > 2) throw UsageError("--tilt takes ALPHA[,BETA] in degrees");
            films::FilmTilt tilt;
            tilt.alphaDeg = decimalOption<double>("--tilt", parts[0]);
            if (parts.size() == 2) tilt.betaDeg = decimalOption<double>("--tilt", parts[1]);
            if (std::fabs(tilt.alphaDeg) >= 90 || std::fabs(tilt.betaDeg) >= 90)
                throw UsageError("--tilt takes angles between -90 and 90 degrees");
            line.overrides.tilt = tilt;
        } else if (argument == "--elevation" || argument == "--take-off") {
            // Both names set the same field, and the last one given wins. Writing the test as a
            // negation makes it refuse a NaN too; an angle of 0 is excluded because the path
            // through the film to the detector would have no finite length.
            line.overrides.elevationDeg = decimalOption<double>(argument, value());
            if (!(*line.overrides.elevationDeg > 0) || *line.overrides.elevationDeg > 90)
                throw UsageError(argument + " takes an angle above 0 and at most 90 degrees");
        } else if (argument == "--azimuth") {
            line.overrides.azimuthDeg = decimalOption<double>("--azimuth", value());
        } else if (argument == "--resolution") {
            line.overrides.resolutionEv = positiveOption("--resolution", value());
        } else if (argument == "--mac") {
            line.mac = macTableOption(value());
        } else if (argument == "--format") {
            line.format = outputFormatOption(value());
        } else {
            throw UsageError("unknown option " + argument + " for the thin-film quantification");
        }
    }
    // Exactly one source of k-factors must remain. The number of --standard options does not
    // matter, as together they count as one source.
    const int sources = (line.standards.empty() ? 0 : 1) + (line.kFactorFile ? 1 : 0) + (line.detectorModel ? 1 : 0);
    if (sources > 1)
        throw UsageError("give the k-factors one way: --standard, --k-factors FILE or --detector-model NAME");
    if (sources == 0)
        throw UsageError("the thin-film quantification needs k-factors: --standard SYM=FILE:MATERIAL ..., "
                         "--k-factors FILE or --detector-model NAME");
    // With standards the elements are theirs, so a second list could contradict them. A k-factor
    // table does need the list, whereas a detector model may go without and take the elements
    // found in the first unknown.
    if (!line.standards.empty() && !line.elements.empty())
        throw UsageError("--elements is for --k-factors and --detector-model; with standards each standard names its element");
    if (line.kFactorFile && line.elements.empty()) throw UsageError("--k-factors needs --elements SYM,...");
    // The ratio method needs the film's rho t from outside for its absorption correction, in one
    // form. A thickness gives rho t only with a density: 100 nm at 2.65 g/cm3 is 1e-5 cm times
    // 2.65, or 26.5 ug/cm2. The zeta method solves for rho t, so a given value would compete with
    // its result.
    if (line.massThickness && line.thicknessNm)
        throw UsageError("give the film's --mass-thickness or its --thickness, not both");
    if (line.thicknessNm && !line.densityGcm3) throw UsageError("--thickness needs the film's --density");
    if (line.method == films::FilmMethod::zeta && (line.massThickness || line.thicknessNm))
        throw UsageError("the zeta-factor method finds the mass thickness itself: leave out --mass-thickness and --thickness");
    if (line.unknowns.empty()) throw UsageError("no unknown spectrum given");
    return line;
}

// Shared by unknowns, standards and the map command, which differ in the overrides they pass. The
// existence test uses the error_code overload, so that a bad path ends in an AnalysisError and not
// in a filesystem_error.
films::FilmSpectrum filmSpectrumOfFile(const std::string& file, const films::SpectrumOverrides& overrides, bool needsDose) {
    std::error_code error;
    if (!fs::exists(fs::path(file), error)) throw AnalysisError("File not found: " + file);
    return films::filmSpectrum(spectrum::readEmsa(readWholeFile(fs::path(file), file), file), file, overrides, needsDose);
}

// Reads one operand, which may hold the spectra of several detectors: "a.msa,b.msa" gives two
// entries in that order. An empty name is an AnalysisError and not a UsageError, so runThin counts
// this unknown as failed and takes the next.
std::vector<films::FilmSpectrum> readUnknown(const std::string& operand, const ThinLine& line, bool needsDose) {
    std::vector<films::FilmSpectrum> spectra;
    for (const std::string& file : splitAt(operand, ',')) {
        if (file.empty()) throw AnalysisError("An empty file name in \"" + operand + "\"");
        spectra.push_back(filmSpectrumOfFile(file, line.overrides, needsDose));
    }
    return spectra;
}

// The request of the command line, its standards' spectra and k-factor file read.
films::ThinFilmRequest requestOf(const ThinLine& line, bool needsDose) {
    films::ThinFilmRequest request;
    request.method = line.method;
    request.strip = line.strip;
    request.macTable = line.mac;
    request.absorption = line.absorption;
    request.densityGcm3 = line.densityGcm3;
    request.reference = line.reference;
    // Back to ug/cm2, the unit of the request, after parseThin stored g/cm2.
    if (line.massThickness) request.massThicknessUgCm2 = *line.massThickness / gramsPerMicrogram;
    request.thicknessNm = line.thicknessNm;
    request.elements = line.elements;
    request.families = line.families;
    request.oxides = line.oxides;
    request.oxygenRatios = line.ratios;
    // Passes the default ratios as a function; the ones typed with --ratio travel separately in
    // oxygenRatios.
    request.usualOxygenRatio = [](int z) -> double { return usualOxygenRatio(z); };
    request.solidAngleSr = line.solidAngleSr;
    request.overrides = line.overrides;
    // Standards' spectra keep the holder's tilt and the dose of their own files.
    films::SpectrumOverrides standardOverrides;
    // Only the detector's resolution and position carry over. The --dose typed for an unknown
    // would falsify the zeta factors if it replaced the standards' own doses, and --tilt describes
    // the unknown's holder.
    standardOverrides.resolutionEv = line.overrides.resolutionEv;
    standardOverrides.elevationDeg = line.overrides.elevationDeg;
    standardOverrides.azimuthDeg = line.overrides.azimuthDeg;
    // Spectra by file name as typed. One SiO2 file given for both SI and O is read once, and
    // sharing it is correct because the standards all use the same overrides.
    std::map<std::string, films::FilmSpectrum> read;
    for (const StandardArgument& s : line.standards) {
        films::ThinStandard standard;
        standard.atomicNumber = s.atomicNumber;
        standard.family = s.family;
        for (const std::string& file : s.files) {
            auto found = read.find(file);
            if (found == read.end()) found = read.emplace(file, filmSpectrumOfFile(file, standardOverrides, needsDose)).first;
            standard.spectra.push_back(found->second);
        }
        standard.material = s.material;
        standard.massThicknessUgCm2 = s.massThicknessUgCm2;
        request.standards.push_back(std::move(standard));
    }
    if (line.kFactorFile) {
        const std::string text = readWholeFile(fs::path(*line.kFactorFile), *line.kFactorFile);
        request.kFactors = films::readKFactorFile(text, *line.kFactorFile);
    }
    // A name that is neither a detector nor a file raises a UsageError here, while the command is
    // already running; parseAndRun still answers it with exitUsage.
    if (line.detectorModel) request.detector = detectorModelOf(*line.detectorModel);
    return request;
}

// ---- output ----

std::string number(double value, const std::string& what) { return floatText(storeFloat(value, what)); }

// Gives an empty text for an element without a line family. CSV and JSON print that as it is,
// while the table shows "-" for an element formed by stoichiometry.
std::string lineName(const films::FilmElement& e) {
    return e.family ? std::string(1, letterOf(*e.family)) : std::string();
}

// Relies on lines, kFactors and zetaFactors having the same order and on reference being an index
// into them. The zeta column appears for the zeta method alone, where the division turns g/cm2
// into the ug/cm2 of the heading.
void writeKFactors(std::ostream& out, const films::FilmReport& r, films::FilmMethod method) {
    out << "k-factors relative to " << films::nameOf(r.lines[r.reference]) << " (C(A)/C(B) = k(A) I(A)/I(B))";
    if (method == films::FilmMethod::zeta) out << " and zeta factors (ug/cm2 per count per nA s)";
    out << ":\n";
    char text[200];
    for (std::size_t i = 0; i < r.lines.size(); ++i) {
        std::snprintf(text, sizeof text, "  %-6s %10.4f +/- %7.4f", films::nameOf(r.lines[i]).c_str(),
                      r.kFactors[i].value, r.kFactors[i].sigma);
        out << text;
        if (method == films::FilmMethod::zeta) {
            std::snprintf(text, sizeof text, "   zeta %12.5g +/- %10.3g", r.zetaFactors[i].value / gramsPerMicrogram,
                          r.zetaFactors[i].sigma / gramsPerMicrogram);
            out << text;
        }
        out << '\n';
    }
}

// The elements of the result begin with the measured ones, in the order of r.lines, and those
// found by stoichiometry follow. Comparing the index with r.lines.size() is therefore how this and
// the other writers tell them apart.
void writeTable(std::ostream& out, const films::FilmReport& r, const ThinLine& line, const films::FilmRecipe& recipe) {
    const films::FilmResult& res = r.result;
    out << r.label << ": thin film, " << (line.method == films::FilmMethod::zeta ? "zeta factors" : "Cliff-Lorimer")
        << " from " << thinFilmSourceName(recipe.source) << ", " << fixed(r.beamKv, 2) << " kV, exit angle";
    // One exit angle for each detector. The report holds sines, so 0.5 prints as 30.00 degrees.
    for (const double s : r.sinePsi) out << ' ' << fixed(std::asin(s) * 180 / 3.14159265358979323846, 2);
    out << " degrees\n";
    // The oxide column is shown when at least one element has a value. The heading and the rows
    // both depend on this flag, and a row without a value prints "-" to keep its place.
    const bool oxides = std::any_of(res.elements.begin(), res.elements.end(),
                                    [](const films::FilmElement& e) { return e.oxidePercent.has_value(); });
    char text[240];
    std::snprintf(text, sizeof text, "%-7s %-4s %12s %9s %9s %8s %9s %7s %9s %7s%s\n", "Element", "Line", "Counts",
                  "k-factor", "+/-", "[A]", "Weight %", "+/-", "Atomic %", "+/-", oxides ? "  Oxide %" : "");
    out << text;
    for (std::size_t e = 0; e < res.elements.size(); ++e) {
        const films::FilmElement& el = res.elements[e];
        // Guards the arrays that exist for measured lines only: counts, kFactors and absorption
        // are not indexed for an element by stoichiometry. Counts and absorption are those of the
        // first detector, index 0, even when several were combined.
        const bool measured = e < r.lines.size();
        // The strings behind the c_str() pointers are temporaries that live until the end of this
        // full expression, long enough for snprintf to copy them. Keeping such a pointer in a
        // variable first would leave it dangling.
        std::snprintf(text, sizeof text, "%-7s %-4s %12s %9s %9s %8s %9.3f %7.3f %9.3f %7.3f",
                      xpp::symbolOf(el.atomicNumber).c_str(), measured ? lineName(el).c_str() : "-",
                      measured ? fixed(r.counts[0][e].value, 1).c_str() : "stoich.",
                      measured ? fixed(r.kFactors[e].value, 4).c_str() : "-",
                      measured ? fixed(r.kFactors[e].sigma, 4).c_str() : "-",
                      measured ? fixed(el.absorption[0], 4).c_str() : "-", 100 * el.massFraction.value,
                      100 * el.massFraction.sigma, el.atomicPercent.value, el.atomicPercent.sigma);
        out << text;
        if (oxides) out << (el.oxidePercent ? "  " + fixed(*el.oxidePercent, 3) : std::string("  -"));
        out << '\n';
    }
    // The ratio method marks the value as given, since it came from the options; for the zeta
    // method it is a result.
    if (res.massThickness)
        out << "Mass thickness: " << fixed(res.massThickness->value / gramsPerMicrogram, 3) << " +/- "
            << fixed(res.massThickness->sigma / gramsPerMicrogram, 3) << " ug/cm2"
            << (line.method == films::FilmMethod::zeta ? "" : " (given)");
    // Continues the line begun by the mass thickness, whose presence also decides the line break
    // below. It reads the density without a test, so a result with a thickness must have its
    // density set.
    if (res.thicknessNm)
        out << "; thickness " << fixed(res.thicknessNm->value, 2) << " +/- " << fixed(res.thicknessNm->sigma, 2)
            << " nm at " << fixed(*res.densityGcm3, 3) << " g/cm3 (" << res.densityRule << ")";
    if (res.massThickness) out << '\n';
    for (const std::string& n : r.notes) out << "Note: " << n << '\n';
    for (const std::string& w : res.warnings) out << "Warning: " << w << '\n';
}

// The order must match writeCsv: six columns that identify the row, fourteen that it looks up by
// key, and five that describe the film. A new column has to be added in both places.
const char* csvHeader =
    "file,method,source,symbol,line,origin,counts,countsSigma,kFactor,kFactorSigma,zetaFactor,zetaFactorSigma,"
    "absorptionFactor,weightFraction,weightFractionSigma,weightPercent,weightPercentSigma,atomicPercent,"
    "atomicPercentSigma,oxidePercent,massThicknessUgCm2,massThicknessUgCm2Sigma,densityGCm3,thicknessNm,thicknessNmSigma\n";

// The values of one element as finished number text, in the order thinFilmElementValues produced
// them; JSON keeps that order and CSV looks the keys up.
struct ElementValues {
    std::vector<std::pair<std::string, std::string>> values;  // key, number text
};

// Formats through number() and labels each value with its key and element, so that trouble with a
// number can be traced to, for example, the kFactor of one element.
ElementValues valuesOf(const films::FilmReport& r, std::size_t e, films::FilmMethod method) {
    const std::string symbol = xpp::symbolOf(r.result.elements[e].atomicNumber);
    ElementValues v;
    for (const auto& [key, value] : thinFilmElementValues(r, e, method))
        v.values.emplace_back(key, number(value, key + " of " + symbol));
    return v;
}

// Writes one object without a line break or comma around it; runThin adds the array brackets and
// separators. Numbers come through number() and texts through jsonString, or from fixed words that
// need no escaping.
void writeJson(std::ostream& out, const films::FilmReport& r, const ThinLine& line, const films::FilmRecipe& recipe) {
    const films::FilmResult& res = r.result;
    out << "{\"file\": " << jsonString(r.label) << ", \"method\": \"" << thinFilmMethodName(line.method)
        << "\", \"source\": \"" << thinFilmSourceName(recipe.source) << "\", \"beamKv\": " << number(r.beamKv, "the beam energy")
        << ", \"reference\": " << jsonString(films::nameOf(r.lines[r.reference]));
    if (line.method == films::FilmMethod::zeta) out << ", \"dose\": " << number(r.dose, "the dose");
    out << ", \"exitAngleDeg\": [";
    for (std::size_t d = 0; d < r.sinePsi.size(); ++d)
        out << (d ? ", " : "") << number(std::asin(r.sinePsi[d]) * 180 / 3.14159265358979323846, "the exit angle");
    out << "], \"elements\": [";
    for (std::size_t e = 0; e < res.elements.size(); ++e) {
        const films::FilmElement& el = res.elements[e];
        out << (e ? ", " : "") << "{\"symbol\": " << jsonString(xpp::symbolOf(el.atomicNumber))
            << ", \"line\": " << jsonString(lineName(el)) << ", \"origin\": \""
            << (e < r.lines.size() ? "measured" : "by stoichiometry") << "\"";
        for (const auto& [key, text] : valuesOf(r, e, line.method).values) out << ", \"" << key << "\": " << text;
        // The single absorptionFactor among the values is that of the first detector. The list
        // with one factor for each detector is added when there are at least two, so it is absent
        // in the usual case.
        if (e < r.lines.size() && el.absorption.size() > 1) {
            out << ", \"absorptionFactors\": [";
            for (std::size_t d = 0; d < el.absorption.size(); ++d)
                out << (d ? ", " : "") << number(el.absorption[d], "an absorption factor");
            out << "]";
        }
        out << "}";
    }
    out << "]";
    if (res.massThickness)
        out << ", \"massThicknessUgCm2\": " << number(res.massThickness->value / gramsPerMicrogram, "the mass thickness")
            << ", \"massThicknessUgCm2Sigma\": " << number(res.massThickness->sigma / gramsPerMicrogram, "its sigma");
    // Density, its rule and the thickness are written together or left out together, so a reader
    // has to expect the keys to be missing.
    if (res.thicknessNm)
        out << ", \"densityGCm3\": " << number(*res.densityGcm3, "the density") << ", \"densityRule\": "
            << jsonString(res.densityRule) << ", \"thicknessNm\": " << number(res.thicknessNm->value, "the thickness")
            << ", \"thicknessNmSigma\": " << number(res.thicknessNm->sigma, "its sigma");
    out << ", \"iterations\": " << res.iterations << ", \"notes\": [";
    for (std::size_t n = 0; n < r.notes.size(); ++n) out << (n ? ", " : "") << jsonString(r.notes[n]);
    out << "], \"warnings\": [";
    for (std::size_t w = 0; w < res.warnings.size(); ++w) out << (w ? ", " : "") << jsonString(res.warnings[w]);
    out << "]}";
}

// Writes one row for each element and repeats the film's mass thickness, density and thickness on
// all of them, so that a row can be read by itself.
void writeCsv(std::ostream& out, const films::FilmReport& r, const ThinLine& line, const films::FilmRecipe& recipe) {
    const films::FilmResult& res = r.result;
    const std::vector<std::string> keys = {"counts", "countsSigma", "kFactor", "kFactorSigma", "zetaFactor",
                                           "zetaFactorSigma", "absorptionFactor", "weightFraction",
                                           "weightFractionSigma", "weightPercent", "weightPercentSigma",
                                           "atomicPercent", "atomicPercentSigma", "oxidePercent"};
    for (std::size_t e = 0; e < res.elements.size(); ++e) {
        const films::FilmElement& el = res.elements[e];
        out << csvField(r.label) << ',' << thinFilmMethodName(line.method) << ',' << csvField(thinFilmSourceName(recipe.source)) << ','
            << xpp::symbolOf(el.atomicNumber) << ',' << lineName(el) << ','
            << (e < r.lines.size() ? "measured" : "by stoichiometry");
        const ElementValues v = valuesOf(r, e, line.method);
        for (const std::string& key : keys) {
            // A value the element lacks leaves its field empty but still gets its comma, which
            // keeps the later columns in place. This happens to zetaFactor with the ratio method
            // and to counts for oxygen by stoichiometry.
            const auto found = std::find_if(v.values.begin(), v.values.end(), [&](const auto& p) { return p.first == key; });
            out << ',' << (found == v.values.end() ? "" : found->second);
        }
        out << ',' << (res.massThickness ? number(res.massThickness->value / gramsPerMicrogram, "the mass thickness") : "")
            << ',' << (res.massThickness ? number(res.massThickness->sigma / gramsPerMicrogram, "its sigma") : "") << ','
            << (res.densityGcm3 ? number(*res.densityGcm3, "the density") : "") << ','
            << (res.thicknessNm ? number(res.thicknessNm->value, "the thickness") : "") << ','
            << (res.thicknessNm ? number(res.thicknessNm->sigma, "its sigma") : "") << '\n';
    }
}

// Whether the spectra must give their dose, for a command line whose unknowns are `unknowns`.
bool doseNeededBy(const ThinLine& line, const std::vector<std::string>& unknowns) {
    // Gathers the two facts films::doseNeeded asks for beside the method. A comma in an operand is
    // the sign of several detectors, the same sign readUnknown splits at. The unknowns are a
    // separate argument so that the map form can pass none.
    bool standardThickness = false, severalDetectors = false;
    for (const StandardArgument& s : line.standards) {
        standardThickness = standardThickness || s.massThicknessUgCm2.has_value();
        severalDetectors = severalDetectors || s.files.size() > 1;
    }
    for (const std::string& u : unknowns) severalDetectors = severalDetectors || u.find(',') != std::string::npos;
    return films::doseNeeded(line.method, standardThickness, severalDetectors);
}

// The request is built outside the loop and before the first output: a bad standard or k-factor
// file ends the run with nothing printed, while a bad unknown costs that unknown alone.
int runThin(const ThinLine& line, std::ostream& out, std::ostream& err) {
    const bool needsDose = doseNeededBy(line, line.unknowns);
    const films::ThinFilmRequest request = requestOf(line, needsDose);
    std::optional<films::PreparedThinFilm> prepared;
    int failed = 0, written = 0;
    if (line.format == Format::json) out << "[";
    if (line.format == Format::csv) out << csvHeader;
    for (const std::string& operand : line.unknowns) {
        try {
            const std::vector<films::FilmSpectrum> unknown = readUnknown(operand, line, needsDose);
            // Prepared once, from the first unknown that gets this far, and then kept. If
            // preparation throws, prepared stays empty and the next unknown is tried. Elements
            // that were not listed are thus settled by that one spectrum set for the later
            // unknowns too.
            if (!prepared) {
                prepared.emplace(films::prepareThinFilm(request, unknown));
                for (const std::string& note : prepared->notes) err << "xquant: " << note << std::endl;
            }
            const films::FilmAnalysis* analysis = &prepared->analysis;
            const films::FilmReport report = analysis->analyse(unknown);
            if (line.format == Format::table) {
                // Separators depend on the reports written and not on the position of the unknown.
                // If the first of three fails, the second still starts without a comma or blank
                // line before it.
                if (written) out << '\n';
                if (line.printKFactors) writeKFactors(out, report, line.method);
                writeTable(out, report, line, analysis->recipe());
            } else if (line.format == Format::csv) {
                writeCsv(out, report, line, analysis->recipe());
            } else {
                out << (written ? ",\n" : "\n");
                writeJson(out, report, line, analysis->recipe());
            }
            // In CSV and JSON the k-factors and warnings go to err, because they would break the
            // format on out. The table needs no such step: its k-factors were printed above and
            // writeTable ends with the warnings.
            if (line.format != Format::table) {
                if (line.printKFactors) writeKFactors(err, report, line.method);
                for (const std::string& w : report.result.warnings)
                    err << "xquant: " << operand << ": warning: " << w << std::endl;
            }
            ++written;
        } catch (const AnalysisError& error) {
            ++failed;
            // Flushed first, so that the message appears after the results that preceded it when
            // both streams go to one terminal.
            out.flush();
            const std::string message = error.what();
            err << "xquant: " << (message.rfind(operand, 0) == 0 ? message : operand + ": " + message) << std::endl;
        }
    }
    // Closes the array even when no unknown succeeded, which gives "[]" and so still a valid
    // document.
    if (line.format == Format::json) out << (written ? "\n]\n" : "]\n");
    out.flush();
    if (failed > 0)
        err << "xquant: " << failed << " of " << line.unknowns.size() << " unknowns could not be quantified" << std::endl;
    return failed > 0 ? exitSomeFailed : exitDone;
}

}  // namespace

// These words appear in the CSV and JSON output, so changing one changes what programs reading
// those files must look for.
const char* thinFilmMethodName(films::FilmMethod method) {
    return method == films::FilmMethod::zeta ? "zeta" : "cliff-lorimer";
}

// The names serve the table's heading as well as the CSV and JSON source fields. The value `given`
// is shown as "physics". The return after the switch covers a value that no case names.
const char* thinFilmSourceName(films::SensitivitySource source) {
    switch (source) {
        case films::SensitivitySource::standards: return "standards";
        case films::SensitivitySource::kFactorTable: return "k-factor table";
        case films::SensitivitySource::given: return "physics";
    }
    return "standards";
}

// The single source of an element's keys and numbers. The keys double as JSON names and as the
// lookup keys of writeCsv, so renaming one here alone would silently empty its CSV column. An
// element by stoichiometry skips the first block and gets composition values only.
std::vector<std::pair<std::string, double>> thinFilmElementValues(const films::FilmReport& r, std::size_t e,
                                                                  films::FilmMethod method) {
    const films::FilmElement& el = r.result.elements[e];
    std::vector<std::pair<std::string, double>> values;
    const auto add = [&](const char* key, double value) { values.emplace_back(key, value); };
    if (e < r.lines.size()) {
        add("counts", r.counts[0][e].value);
        add("countsSigma", r.counts[0][e].sigma);
        add("kFactor", r.kFactors[e].value);
        add("kFactorSigma", r.kFactors[e].sigma);
        if (method == films::FilmMethod::zeta) {
            add("zetaFactor", r.zetaFactors[e].value / gramsPerMicrogram);
            add("zetaFactorSigma", r.zetaFactors[e].sigma / gramsPerMicrogram);
        }
        add("absorptionFactor", el.absorption[0]);
    }
    add("weightFraction", el.massFraction.value);
    add("weightFractionSigma", el.massFraction.sigma);
    // Mass fractions are stored as fractions and need the factor 100, so 0.467 becomes 46.7; the
    // atomic and oxide values are already per cents and are passed on unchanged.
    add("weightPercent", 100 * el.massFraction.value);
    add("weightPercentSigma", 100 * el.massFraction.sigma);
    add("atomicPercent", el.atomicPercent.value);
    add("atomicPercentSigma", el.atomicPercent.sigma);
    if (el.oxidePercent) add("oxidePercent", *el.oxidePercent);
    return values;
}

// The thin-film options for a map command, which adds its own through ownOption. The word "map"
// fills the slot parseThin skips. The call also reads the standards or the k-factor file, so it
// can throw an AnalysisError as well as a UsageError.
ThinFilmCommandLine parseThinFilmLine(const std::vector<std::string>& arguments,
                                      const std::function<bool(OptionScanner&)>& ownOption) {
    const ThinLine line = parseThin(withWords({"map"}, arguments), ownOption);
    ThinFilmCommandLine c;
    c.operands = line.unknowns;
    // Checked before requestOf, so that a second spectrum for a standard is refused without
    // opening a file.
    for (const StandardArgument& s : line.standards)
        if (s.files.size() > 1) throw UsageError("a map is of one detector: give each standard one spectrum");
    // No unknowns are passed because the operands of a map are not lists of detector spectra, and
    // a comma in one must not count as a second detector.
    c.needsDose = doseNeededBy(line, {});
    c.request = requestOf(line, c.needsDose);
    return c;
}

// Makes the file-local reader available to other commands, so that their spectra get the same
// checks and overrides as the standards and unknowns here.
films::FilmSpectrum readFilmSpectrum(const std::string& file, const films::SpectrumOverrides& overrides, bool needsDose) {
    return filmSpectrumOfFile(file, overrides, needsDose);
}

// Looks no further than "--", after which words are operands: a file named --thin-film behind it
// does not choose the method. Without a "--" the search covers the whole line, because end is then
// the end of the arguments.
bool asksForThinFilm(const std::vector<std::string>& arguments) {
    const auto end = std::find(arguments.begin(), arguments.end(), "--");
    return std::find(arguments.begin(), end, "--thin-film") != end;
}

// The word takes index 0, which parseThin skips, so arguments must hold only what follows it.
// Parsing and running are passed separately because parseAndRun gives an input fault a different
// exit status in each.
int runThinFilm(const char* word, const std::vector<std::string>& arguments, const CommandStreams& streams) {
    return parseAndRun(
        streams.err, "the spectra", [&] { return parseThin(withWords({word}, arguments)); },
        [&](const ThinLine& line) { return runThin(line, streams.out, streams.err); });
}

const char* const thinFilmSynopsis =
    "xquant thin [--zeta] --standard SYM[:L]=FILE[,FILE...][:MATERIAL[:UGCM2]] ... [options] UNKNOWN.msa...\n"
    "       xquant thin --k-factors FILE --elements SYM[:L],... [options] UNKNOWN.msa...\n"
    "       xquant thin [--zeta] --detector-model NAME|FILE [--elements SYM[:L],...] [options] UNKNOWN.msa...\n"
    "       xquant quantify --thin-film ... (the same)";

// A raw string, so its blanks and line breaks are shown as typed. It repeats the names, units and
// defaults that parseThin implements, and nothing ties the two together: a change to an option has
// to be made in both.
const char* const thinFilmOptions = R"(  --thin-film           a thin film (the form of xquant quantify; xquant thin needs none)
  --standard SYM=FILE[:MATERIAL[:UGCM2]]
                        a thin standard of element SYM (K, L or M lines: SYM:L=...): MATERIAL a
                        formula or mass fractions (else the pure element), UGCM2 its mass thickness
                        (ug/cm2; required by --zeta); FILE1,FILE2: its spectra in several detectors.
                        Every measured element a standard holds enters the k-factors
  --detector-model NAME|FILE
                        k-factors (zeta factors with --zeta) computed from physics for a detector:
                        polymer-si-grid, polymer-c-grid, beryllium-5um, beryllium-8um,
                        beryllium-12um, windowless, or a detector file
  --solid-angle SR      the detector's solid angle (computed zeta factors), in place of the
                        detector file's or the spectrum's #SOLIDANGLE
  --k-factors FILE      a k-factor table: first line "reference SYMBOL [LINE]", then one line
                        "SYMBOL LINE K" per element (FE K 1.52), C(A)/C(B) = k(A) I(A)/I(B); blanks,
                        tabs or commas between the items; '#' starts a comment
  --zeta                the zeta-factor method: composition and mass thickness together
  --elements SYM[:L],...  the elements measured (with --k-factors; with --detector-model, else those
                        found in the first unknown)
  --reference SYM       the k-factors' reference element (default: the first, or the table's)
  --strip SYM,...       elements fitted and not reported (a grid's Cu, carbon)
  --oxides, --ratio SYM=R,...
                        oxide per cents; oxygen without a standard by stoichiometry
  --mass-thickness UGCM2, --thickness NM
                        the film's rho t (or thickness, with --density) for the ratio method's
                        absorption correction
  --density G/CM3       the film's density for its thickness; default: additive specific volumes of
                        its oxides (with oxygen) or elements, stated in the output
  --no-absorption       no absorption correction
  --dose NAS            the unknown's dose (nA s) in place of LIVETIME x PROBECUR
  --tilt ALPHA[,BETA]   the holder's tilts (degrees) in place of XTILTSTGE, YTILTSTGE
  --elevation DEG, --azimuth DEG
                        the detector's place in place of ELEVANGLE, AZIMANGLE
  --resolution EV       FWHM at Mn Ka in place of the files' FWHMMNKA
  --print-k-factors     list the k-factors (and zeta factors) used
  --mac heinrich|xraylib
                        mass absorption coefficients of the absorption correction (default heinrich)
  --format table|csv|json
                        output form (default table)
)";

// For the absorption formula below, chi rho t = 0.5 gives A = (1 - exp(-0.5)) / 0.5 = 0.787, just
// under the 0.8 at which the warning comes, while 0.1 gives 0.952.
const char* const thinFilmDescription = R"(Quantifies thin films from their EMSA/MSA spectra: the ratio (Cliff-Lorimer) method
C(A)/C(B) = k(A) I(A)/I(B), normalised to 100 %, or with --zeta the zeta-factor method
rho t C(A) = zeta(A) I(A) / dose (dose = LIVETIME x PROBECUR), which gives the mass thickness and,
with a density, the thickness. Each line is corrected for its absorption in the film on its way to
the detector, A = (1 - exp(-chi rho t)) / (chi rho t), chi = (mu/rho) / sin(exit angle), the exit
angle from the holder's two tilts and the detector's elevation and azimuth; iterated with rho t.
An absorption factor below 0.8 warns: the film is too thick for the method. UNKNOWN a.msa,b.msa is
one analysis from several detectors, each with its own geometry, their counts combined.

Examples:
  xquant quantify --thin-film --standard SI=sio2.msa:SiO2 --standard O=sio2.msa:SiO2 \
      --standard FE=fe2sio4.msa:Fe2SiO4 --format json film.msa
  xquant quantify --thin-film --zeta --standard SI=sio2.msa:SiO2:25 --standard FE=fe.msa:Fe:30 film.msa
  xquant thin --k-factors k.txt --elements FE,PT:L --strip CU,C,O fept.msa
)";

}  // namespace xq
