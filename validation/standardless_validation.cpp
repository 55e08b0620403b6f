/*
 * Simulates X-ray spectra of known compositions with the cross sections, the detector window or
 * both altered, analyses them without standards, and turns found against true mass fractions into
 * report tables and error-band rows. simulatedStandardlessErrors makes one StandardlessError per
 * analysed line; standardlessReport and errorBandTable both take that list and group it with where
 * and spreadOf. They must be given the same list for the page and the library's band rows to
 * agree. The order of the configurations, specimens and beam energies decides which draw number a
 * spectrum gets, so reordering them changes the simulated counts.
 */
#include "validation/standardless_validation.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <map>
#include <numbers>

#include "core/checked_math.h"
#include "detector/detector_model.h"
#include "physics/ionisation_cross_section.h"
#include "physics/line_intensity.h"
#include "spectrum/simulator.h"
#include "standardless/spectrum_analysis.h"
#include "standards/material_text.h"
#include "xpp/atomic_data.h"

namespace xq {

namespace {

using standardless::EnergyBand;
using standardless::OvervoltageBand;

// The Bethe form of the ionisation cross section with Green & Cosslett's constants, a model the
// analysis does not use: sigma = 6.51e-20 n b ln(U) / (U Ec²) cm² (Ec in keV; 6.51e-14 with Ec in
// eV), n the subshell's electrons, b 0.35 for K and 0.25 for L and M subshells.
double betheCrossSection(const physics::BoteSalvatRow& row, double energyEv) {
    using physics::Subshell;
    const double U = energyEv / row.edgeEv;
    // At U = 1 the logarithm is zero and below it negative, so a beam that cannot ionise the
    // subshell gets exactly 0.
    if (U <= 1.0) return 0.0;
    // These defaults hold for the L and M subshells; the K case is the one that changes b.
    double electrons = 2, b = 0.25;
    switch (row.shell) {
        case Subshell::K: electrons = 2, b = 0.35; break;
        case Subshell::L1: case Subshell::L2: case Subshell::M1: case Subshell::M2: electrons = 2; break;
        case Subshell::L3: case Subshell::M3: case Subshell::M4: electrons = 4; break;
        case Subshell::M5: electrons = 6; break;
    }
    // The constant needs Ec in keV. A K edge of 1000 eV hit at 2000 eV has U = 2 and gives
    // 6.51e-20 x 2 x 0.35 x 0.693 / 2 = 1.58e-20 cm².
    const double EcKeV = row.edgeEv / 1000.0;
    return 6.51e-20 * electrons * b * std::log(U) / (U * EcKeV * EcKeV);
}

// The material sets the true composition, and oxygenRatios tells the analysis how to add oxygen.
// The ratios are oxygen atoms per atom of the element: SI=2 stands for SiO2 and AL=1.5 for Al2O3.
struct Specimen {
    const char* name;
    const char* material;       // formula or mass fractions
    const char* oxygenRatios;   // "SI=2,AL=1.5" for an oxide (oxygen by stoichiometry), else ""
};

// Glasses, minerals, oxides, sulphides, alloys and compounds with K, L and M lines over the
// energies the analyses meet.
constexpr Specimen specimens[] = {
    {"glass (O Mg Al Si Ca Fe)", "O:0.4276,MG:0.1166,AL:0.0491,SI:0.2120,CA:0.1090,FE:0.0774", "MG=1,AL=1.5,SI=2,CA=1,FE=1"},
    {"olivine", "Mg1.8Fe0.2SiO4", "MG=1,FE=1,SI=2"},
    {"albite", "NaAlSi3O8", "NA=0.5,AL=1.5,SI=2"},
    {"orthoclase", "KAlSi3O8", "K=0.5,AL=1.5,SI=2"},
    {"ilmenite", "FeTiO3", "FE=1,TI=2"},
    {"chromite", "FeCr2O4", "FE=1,CR=1.5"},
    {"zircon", "ZrSiO4", "ZR=2,SI=2"},
    {"barite", "BaSO4", "BA=1,S=3"},
    {"wollastonite", "CaSiO3", "CA=1,SI=2"},
    {"pyrite", "FeS2", ""},
    {"sphalerite", "ZnS", ""},
    {"galena", "PbS", ""},
    {"gallium arsenide", "GaAs", ""},
    {"indium phosphide", "InP", ""},
    {"stainless steel", "FE:0.695,CR:0.18,NI:0.10,MN:0.015,SI:0.01", ""},
    {"brass", "CU:0.70,ZN:0.30", ""},
    {"copper-gold", "CU:0.40,AU:0.60", ""},
    {"silver-copper", "AG:0.72,CU:0.28", ""},
    {"nickel aluminide", "NiAl", ""},
    {"tungsten carbide with cobalt", "W:0.85,CO:0.10,C:0.05", ""},
    {"molybdenum silicide", "MoSi2", ""},
    {"platinum-nickel", "PT:0.5,NI:0.5", ""},
};
// Several energies put the same line into different overvoltage bands: Fe K, with its edge near
// 7.11 keV, has U of about 1.4, 2.1 and 2.8.
constexpr double beamEnergies[] = {10.0, 15.0, 20.0};

// Tells which parts of the simulated truth depart from the analysis; the analysis is set up alike
// for all configurations. The name doubles as the key by which the report groups the errors, so
// names must differ.
struct Configuration {
    const char* name;
    bool otherCrossSections;
    bool otherWindow;
};
constexpr Configuration configurations[] = {
    {"other cross sections (Bethe, Green & Cosslett)", true, false},
    {"other window (polymer 25 % thicker, 50 nm Al)", false, true},
    {"both", true, true},
};

// The report's prose states the solid angle, live time, current and take-off angle in words, so a
// change to these constants needs the same change there.
constexpr double solidAngleSr = 0.01;
constexpr double liveTimeS = 100, probeCurrentNa = 1;
constexpr double takeOffDeg = 35;

// Splits "SI=2,AL=1.5" at the commas into {14: 2, 13: 1.5}. An element named twice keeps its last
// value, and a text without characters gives an empty map.
std::map<int, double> ratiosOf(const std::string& text) {
    std::map<int, double> ratios;
    std::size_t start = 0;
    while (start < text.size()) {
        // Without a further comma find returns npos; the minimum turns that into the text's end,
        // and the next start then lies past it and ends the loop.
        const std::size_t comma = std::min(text.find(',', start), text.size());
        const std::string item = text.substr(start, comma - start);
        const std::size_t equals = item.find('=');
        ratios[xpp::atomicNumberOf(item.substr(0, equals))] = std::stod(item.substr(equals + 1));
        start = comma + 1;
    }
    return ratios;
}

// Copies the detector that the analysis assumes and alters two layer thicknesses. The indices rely
// on the order of the layers in the named detector: 0 is treated as the aluminium, 1 as the
// polymer.
detector::DetectorModel otherWindow() {
    detector::DetectorModel d = detector::namedDetector("polymer-si-grid");
    d.name = "polymer-si-grid, thicker";
    // 0.05e-4 cm is 50 nm. This thickness is set outright, while the polymer below is scaled, so
    // it follows any change to the named detector.
    d.window[0].thicknessCm = 0.05e-4;
    d.window[1].thicknessCm *= 1.25;
    return d;
}

// Takes the values by copy because it sorts them. The interpolation is that of percentileOf, but
// in double and with 0 for an empty list: 10, 20, 40 at p 0.9 lie at position 1.8, which gives 20
// + 0.8 x 20 = 36.
double percentile(std::vector<double> v, double p) {
    if (v.empty()) return 0;
    std::sort(v.begin(), v.end());
    const double at = p * static_cast<double>(v.size() - 1);
    const std::size_t below = static_cast<std::size_t>(std::floor(at));
    // At p = 1 there is no next value; the limit makes both neighbours the last one.
    const std::size_t above = std::min(below + 1, v.size() - 1);
    return v[below] + (at - static_cast<double>(below)) * (v[above] - v[below]);
}

std::string fixed(double value, int decimals) {
    char text[64];
    std::snprintf(text, sizeof text, "%.*f", decimals, value);
    return text;
}

const char* familyName(LineFamily f) {
    return f == LineFamily::K ? "K" : f == LineFamily::L ? "L" : "M";
}

// The mean is of the signed errors and shows a bias; the median and percentiles are of the
// absolute errors and show the size. All are fractions, turned into per cent where they are
// printed.
struct Spread {
    std::size_t n = 0;
    double median = 0, p90 = 0, p95 = 0, mean = 0;
};

// Errors of +0.10 and -0.10 give a mean of 0 but a median of 0.10, which is why both kinds are
// kept. An empty list gives zeros with n = 0.
Spread spreadOf(const std::vector<StandardlessError>& errors) {
    std::vector<double> a;
    double sum = 0;
    for (const StandardlessError& e : errors) a.push_back(std::fabs(e.relativeError())), sum += e.relativeError();
    Spread s;
    s.n = a.size();
    s.median = percentile(a, 0.5), s.p90 = percentile(a, 0.9), s.p95 = percentile(a, 0.95);
    s.mean = a.empty() ? 0 : sum / static_cast<double>(a.size());
    return s;
}

// Copies the errors for which keep returns true, in their original order. Calls can be nested by
// family first and band second, as the band tables do.
template <typename Keep>
std::vector<StandardlessError> where(const std::vector<StandardlessError>& errors, Keep keep) {
    std::vector<StandardlessError> kept;
    for (const StandardlessError& e : errors)
        if (keep(e)) kept.push_back(e);
    return kept;
}

std::string spreadRow(const std::string& label, const Spread& s) {
    return "| " + label + " | " + std::to_string(s.n) + " | " + fixed(100 * s.mean, 1) + " | " + fixed(100 * s.median, 1) +
           " | " + fixed(100 * s.p90, 1) + " | " + fixed(100 * s.p95, 1) + " |\n";
}

// The analysis normalises its result to 100 %, so the true fractions must sum to 1 as well, or the
// error would contain the missing part. The glass is listed with a sum of 0.9917; its oxygen of
// 0.4276 becomes 0.4312.
xpp::Material normalised(xpp::Material m) {
    double total = 0;
    for (const xpp::Constituent& c : m) total += c.massFraction;
    for (xpp::Constituent& c : m) c.massFraction /= total;
    return m;
}

// Bands with fewer analyses than this take their family's spread.
constexpr std::size_t fewestForABand = 8;

}  // namespace

// Runs 3 configurations x 22 specimens x 3 beam energies = 198 simulations. For each, the emitted
// lines are computed with the altered physics, turned into a noisy spectrum, analysed with the
// library's own physics and compared with the composition put in.
std::vector<StandardlessError> simulatedStandardlessErrors() {
    std::vector<StandardlessError> errors;
    std::uint64_t draw = 1;
    for (const Configuration& configuration : configurations)
        for (const Specimen& specimen : specimens)
            for (const double kv : beamEnergies) {
                const xpp::Material material = normalised(standards::parseMaterial(specimen.material));
                // The presence of oxygen ratios is what marks a specimen as an oxide.
                const bool oxide = specimen.oxygenRatios[0] != '\0';
                const detector::DetectorModel truthDetector =
                    configuration.otherWindow ? otherWindow() : detector::namedDetector("polymer-si-grid");
                // Giving this function the type CrossSectionModel first lets both arms of the
                // choice on the next line have a common type.
                const physics::CrossSectionModel boteSalvat = physics::ionisationCrossSection;
                const physics::CrossSectionModel sigma = configuration.otherCrossSections ? betheCrossSection : boteSalvat;
                // Seconds times nanoamperes are nanocoulombs: 100 s at 1 nA is 100 nC, multiplied
                // by the electrons in one of them.
                const double electrons = liveTimeS * probeCurrentNa * physics::electronsPerNanoCoulomb;
                // The truth: each element's line from the other physics, through the truth detector.
                std::vector<spectrum::SimulatedFamily> families;
                std::vector<int> measured;
                for (const xpp::Constituent& c : material) {
                    const auto family = standardless::quantifiedFamily(c.atomicNumber, kv);
                    // An element without a quantifiable line at this beam energy puts no peak into
                    // the spectrum and is not asked for in the analysis. It remains in the
                    // material, so it still acts on the other elements' intensities.
                    if (!family) continue;
                    const xpp::XrayLine line{c.atomicNumber, *family, xpp::LineBranch::alpha};
                    const physics::EmissionParameters p = physics::emissionParameters(line);
                    // The whole material is passed in, so the intensity includes the matrix
                    // effects. Of the arguments only sigma depends on the configuration.
                    const physics::EmittedIntensity e =
                        physics::emittedIntensity(material, p, {kv, takeOffDeg}, xpp::MacTable::heinrich, sigma);
                    // The emitted photons per electron and steradian become detected counts
                    // through the detector's efficiency at the line energy, the solid angle and
                    // the number of electrons.
                    const double counts = e.emitted() * detector::efficiency(truthDetector, p.energyKeV) * solidAngleSr * electrons;
                    families.push_back({spectrum::lineFamilyOf(c.atomicNumber, *family), counts});
                    // The oxygen peak of an oxide is simulated but not listed as measured, because
                    // the analysis derives that oxygen from the ratios set below.
                    if (!(oxide && c.atomicNumber == 8)) measured.push_back(c.atomicNumber);
                }
                spectrum::SimulationSettings settings;
                // Offset, gain and resolution are given again in the spectrum's own fields below,
                // and the two sets must agree or the fit would look for peaks in the wrong
                // channels. With -20 eV and 10 eV per channel, 1000 eV falls in channel 102.
                settings.calibration = {-20, 10, 130};
                settings.beamKv = kv;
                settings.continuumAt1KevPerChannel = 400;
                spectrum::EmsaSpectrum s;
                s.title = specimen.name;
                // The running number gives every spectrum its own draw. It starts at 1 in each
                // call, so the sequence of numbers repeats from run to run.
                s.counts = spectrum::poissonDraw(spectrum::expectedSpectrum(settings, families), draw++);
                s.offsetEv = -20, s.gainEv = 10, s.beamKv = kv, s.takeOffDeg = takeOffDeg, s.fwhmMnKaEv = 130,
                s.liveTimeS = liveTimeS;
                standardless::SpectrumAnalysisOptions o;
                o.elements = measured;
                o.oxides = oxide;
                if (oxide) o.oxygenRatios = ratiosOf(specimen.oxygenRatios);
                // The analysis gets the unaltered window even where the truth used the thicker
                // one; that mismatch is what the configuration tests.
                o.detector = detector::namedDetector("polymer-si-grid");
                const standardless::SpectrumAnalysis a = standardless::analyseSpectrum(s, o);
                // Lines and result elements are read with the same index, so the result must list
                // the measured elements first and in the order of the lines. Oxygen by
                // stoichiometry is left out of the measured list.
                for (std::size_t i = 0; i < a.lines.size(); ++i) {
                    const int z = a.lines[i].atomicNumber;
                    const xpp::XrayLine line{z, a.lines[i].family, xpp::LineBranch::alpha};
                    StandardlessError e;
                    e.specimen = specimen.name;
                    e.configuration = configuration.name;
                    e.line = xpp::nameOf(line);
                    e.family = line.family;
                    // The bands come from the standardless library's own functions, so the errors
                    // are sorted into the very bins that errorBandTable walks through.
                    e.energy = standardless::energyBandOf(xpp::lineEnergy(line));
                    e.overvoltage = standardless::overvoltageBandOf(kv / xpp::ionisationEdge(line));
                    e.beamKv = kv;
                    // The material can hold elements that were not measured, so its positions
                    // differ from those of the lines and the fraction is looked up by atomic
                    // number.
                    for (const xpp::Constituent& c : material)
                        if (c.atomicNumber == z) e.trueFraction = c.massFraction;
                    e.foundFraction = a.result.elements[i].massFraction;
                    errors.push_back(e);
                }
            }
    return errors;
}

// Writes 27 rows, one for every combination of family, energy band and overvoltage band, including
// those without analyses, so that the table has no gaps. The values are fractions, not per cent.
std::string errorBandTable(const std::vector<StandardlessError>& errors) {
    std::string text;
    for (const LineFamily f : {LineFamily::K, LineFamily::L, LineFamily::M}) {
        const std::vector<StandardlessError> family = where(errors, [&](const StandardlessError& e) { return e.family == f; });
        // The spread of the whole family; despite the name, a single band can exceed it, which the
        // maxima below allow for.
        const Spread widest = spreadOf(family);
        for (const EnergyBand eb : {EnergyBand::below1Kev, EnergyBand::from1To3Kev, EnergyBand::above3Kev})
            for (const OvervoltageBand ob : {OvervoltageBand::below2, OvervoltageBand::from2To4, OvervoltageBand::above4}) {
                const Spread s = spreadOf(
                    where(family, [&](const StandardlessError& e) { return e.energy == eb && e.overvoltage == ob; }));
                // A band with few analyses is given its family's spread, and never less than it shows.
                const Spread& used = s.n >= fewestForABand ? s : widest;
                // With 3 analyses at a 95 % value of 0.12 in a family at 0.08 the row gets 0.12;
                // had they shown 0.05, it would get 0.08. A band with 8 or more keeps its own
                // value.
                const double p95 = std::max(used.p95, s.p95);
                const double median = std::max(used.median, s.median);
                // The lower limits of 0.005 and 0.001 keep a band from being printed as zero. The
                // trailing n is the band's own count even where the family's spread was used.
                text += std::string("    {F::") + familyName(f) + ", E::" +
                        (eb == EnergyBand::below1Kev ? "below1Kev,  " : eb == EnergyBand::from1To3Kev ? "from1To3Kev," : "above3Kev,  ") +
                        " U::" + (ob == OvervoltageBand::below2 ? "below2,  " : ob == OvervoltageBand::from2To4 ? "from2To4," : "above4,  ") +
                        " " + fixed(std::max(p95, 0.005), 3) + ", " + fixed(std::max(median, 0.001), 3) + "},  // n " +
                        std::to_string(s.n) + "\n";
            }
    }
    return text;
}

// Builds the section from top to bottom in one string. The cross sections, window and pure-element
// tables are computed here; the later error tables summarise the list passed in.
std::string standardlessReport(const std::vector<StandardlessError>& errors, const std::string& exampleResults) {
    // The program that updates the page finds the old section by this heading, so the two texts
    // must stay the same.
    std::string r = "## Standardless analysis\n\n";
    r += "Written by `make validate` (xq_validate_standardless). The standardless route computes each line's "
         "pure-element intensity from physics (Bote & Salvat cross sections, xraylib yields, radiative rates and "
         "Coster-Kronig transfers, XPP stopping power, backscatter loss and absorption) and the detector model, "
         "forms k-ratios against it, corrects them with XPP and normalises to 100 %.\n\n";

    r += "### Ionisation cross sections against the authors' values\n\n| Z | shell | E (eV) | reference (cm2) | "
         "computed (cm2) | ratio |\n|---|---|---|---|---|---|\n";
    struct Reference {
        int z;
        physics::Subshell shell;
        double e, sigma;
    };
    const Reference references[] = {
        {12, physics::Subshell::L3, 77.1792, 3.85315e-18}, {12, physics::Subshell::L3, 12956.9, 1.24124e-18},
        {12, physics::Subshell::L3, 5.78762e6, 1.30393e-19}, {23, physics::Subshell::L1, 15399.3, 2.63509e-20},
        {45, physics::Subshell::M3, 1223.21, 2.11571e-19}, {67, physics::Subshell::K, 163117, 1.36404e-23},
        {78, physics::Subshell::M5, 2985.38, 2.02808e-20}, {99, physics::Subshell::L2, 26607.3, 3.85171e-24},
        {1, physics::Subshell::K, 687.86, 1.57729e-17}};
    double worst = 0;
    for (const Reference& ref : references) {
        const double got = physics::ionisationCrossSection(ref.z, ref.shell, ref.e);
        char row[200];
        std::snprintf(row, sizeof row, "| %d | %s | %g | %.5e | %.5e | %.5f |\n", ref.z, physics::nameOf(ref.shell), ref.e,
                      ref.sigma, got, got / ref.sigma);
        r += row;
        // Deviations count in both directions: ratios of 0.994 and 1.006 are equally far off.
        worst = std::max(worst, std::fabs(got / ref.sigma - 1));
    }
    r += "\nLargest deviation " + fixed(100 * worst, 3) + " % (a faithful implementation agrees within 0.6 %).\n\n";

    const detector::DetectorModel polymer = detector::namedDetector("polymer-si-grid");
    r += "### Detector window against its reference figure\n\nThe polymer window on a silicon grid transmits " +
         fixed(detector::windowTransmission(polymer, 0.3), 4) +
         " at 300 eV (reference figure 0.197; the model uses xraylib's total attenuation coefficients, and the "
         "2 % between them is the spread of attenuation tables at that energy). Efficiencies of the built-in "
         "detectors:\n\n| detector | B K 0.183 | C K 0.277 | O K 0.525 | Na K 1.041 | Si K 1.740 | Fe K 6.40 | "
         "Cu K 8.04 | 15 keV |\n|---|---|---|---|---|---|---|---|---|\n";
    for (const char* name : detector::builtInDetectorNames) {
        const detector::DetectorModel d = detector::namedDetector(name);
        r += std::string("| ") + name;
        // These energies must stay in the order and number of the column headings above.
        for (const double e : {0.183, 0.277, 0.525, 1.041, 1.740, 6.40, 8.04, 15.0}) r += " | " + fixed(detector::efficiency(d, e), 3);
        r += " |\n";
    }

    r += "\n### Pure-element intensities\n\nEmitted photons per electron and steradian at 15 and 20 kV, take-off 35 "
         "degrees (no measured reference values are at hand for these; the cross sections above and the window are "
         "the parts with references):\n\n| line | 15 kV | 20 kV |\n|---|---|---|\n";
    for (const auto& [z, family] : std::vector<std::pair<int, LineFamily>>{
             {8, LineFamily::K}, {12, LineFamily::K}, {14, LineFamily::K}, {20, LineFamily::K}, {26, LineFamily::K},
             {29, LineFamily::K}, {29, LineFamily::L}, {42, LineFamily::L}, {79, LineFamily::M}, {79, LineFamily::L}}) {
        const xpp::XrayLine line{z, family, xpp::LineBranch::alpha};
        const physics::EmissionParameters p = physics::emissionParameters(line);
        r += "| " + xpp::nameOf(line);
        for (const double kv : {15.0, 20.0}) {
            char text[32];
            // A line needs a beam above its edge; otherwise the cell gets a dash and no intensity
            // is computed. The highest edge in the present list is that of gold L, near 11.9 keV,
            // so both columns are filled.
            if (kv > xpp::ionisationEdge(line)) {
                std::snprintf(text, sizeof text, "%.4e",
                              physics::emittedIntensity(xpp::pureElement(z), p, {kv, takeOffDeg}, xpp::MacTable::heinrich).emitted());
                r += std::string(" | ") + text;
            } else {
                r += " | -";
            }
        }
        r += " |\n";
    }

    r += "\n### Simulated spectra made with other physics\n\n" + std::to_string(std::size(specimens)) +
         " specimens (glasses, minerals, oxides with oxygen by stoichiometry, sulphides, alloys and compounds) at 10, 15 "
         "and 20 kV, each spectrum simulated (Poisson counts, 100 s at 1 nA into 0.01 sr) with physics other than the "
         "analysis's own and analysed as a real spectrum would be (line fit, default detector polymer-si-grid, "
         "XPP, normalised). What differs shows how errors in the physics propagate into the composition. "
         "|relative error| of the mass fractions of the measured elements, in per cent:\n\n"
         "| simulated with | analyses | mean signed | median | 90 % | 95 % |\n|---|---|---|---|---|---|\n";
    // Groups by the configuration's name, comparing the text stored in each error with the
    // table's.
    for (const Configuration& c : configurations)
        r += spreadRow(c.name, spreadOf(where(errors, [&](const StandardlessError& e) { return e.configuration == c.name; })));
    r += spreadRow("all", spreadOf(errors));

    r += "\nThe other physics is published, not invented: the Bethe form of the cross section with Green & Cosslett's "
         "constants (Q = 6.51e-20 n b ln U / (U Ec^2) cm2, Ec in keV; b 0.35 for K shells, fitted to K data), which "
         "for L and M subshells is taken with b 0.25 and the subshell's electrons, the usual textbook extension but "
         "not a fit to L and M data; so the spread where K lines meet M lines (S K with Pb M in galena, Co K with W M) "
         "is rather an upper estimate of the physics' uncertainty. The other window is a plausible maker's "
         "variation of the polymer window (25 % more polymer, 50 nm in place of 40 nm of Al), not a published "
         "model.\n\nThe bins of the bands: the line's family (K, L, M); its energy (below 1 keV, 1 to 3 keV, 3 keV "
         "and above); the overvoltage U = E0 / Ec (below 2, 2 to 4, 4 and above).\n";
    r += "\nPer kind of line (all configurations), the error bands the results carry (95 %; a band with fewer than " +
         std::to_string(fewestForABand) +
         " analyses takes its family's): \n\n| family | line energy | overvoltage | analyses | mean signed | median | "
         "90 % | 95 % |\n|---|---|---|---|---|---|---|---|\n";
    for (const LineFamily f : {LineFamily::K, LineFamily::L, LineFamily::M}) {
        const auto family = where(errors, [&](const StandardlessError& e) { return e.family == f; });
        const Spread all = spreadOf(family);
        r += std::string("| ") + familyName(f) + " | all | all | " + std::to_string(all.n) + " | " + fixed(100 * all.mean, 1) +
             " | " + fixed(100 * all.median, 1) + " | " + fixed(100 * all.p90, 1) + " | " + fixed(100 * all.p95, 1) + " |\n";
        for (const EnergyBand eb : {EnergyBand::below1Kev, EnergyBand::from1To3Kev, EnergyBand::above3Kev})
            for (const OvervoltageBand ob : {OvervoltageBand::below2, OvervoltageBand::from2To4, OvervoltageBand::above4}) {
                const Spread s = spreadOf(where(family, [&](const StandardlessError& e) { return e.energy == eb && e.overvoltage == ob; }));
                // Empty bands are left out here, and the rest show their own spread whatever their
                // count. The rows of errorBandTable can therefore differ for thinly filled bands.
                if (s.n == 0) continue;
                r += std::string("| ") + familyName(f) + " | " + standardless::nameOf(eb) + " | " + standardless::nameOf(ob) +
                     " | " + std::to_string(s.n) + " | " + fixed(100 * s.mean, 1) + " | " + fixed(100 * s.median, 1) + " | " +
                     fixed(100 * s.p90, 1) + " | " + fixed(100 * s.p95, 1) + " |\n";
            }
    }

    r += "\nLargest errors:\n\n| specimen | simulated with | kV | line | true wt % | found wt % | error % |\n"
         "|---|---|---|---|---|---|---|\n";
    // Sorts a copy, since the caller still needs the list in its own order. The comparison uses
    // the absolute error, so strong underestimates rank with strong overestimates.
    std::vector<StandardlessError> sorted = errors;
    std::sort(sorted.begin(), sorted.end(), [](const auto& a, const auto& b) {
        return std::fabs(a.relativeError()) > std::fabs(b.relativeError());
    });
    for (std::size_t i = 0; i < std::min<std::size_t>(12, sorted.size()); ++i) {
        const StandardlessError& e = sorted[i];
        r += "| " + e.specimen + " | " + e.configuration + " | " + fixed(e.beamKv, 0) + " | " + e.line + " | " +
             fixed(100 * e.trueFraction, 2) + " | " + fixed(100 * e.foundFraction, 2) + " | " +
             fixed(100 * e.relativeError(), 1) + " |\n";
    }

    r += "\n### Public example spectra\n\n";
    // The examples' text is inserted as it comes, so it has to be finished Markdown.
    r += exampleResults.empty() ? "The example spectra of python3-hyperspy were not at hand when this page was written.\n"
                                : exampleResults;
    r += "\n### What the error band means\n\nEvery standardless result carries, beside its counting sigma, the 95 % "
         "band of its kind of line from the table above (`errorBand`, relative; `weightFractionBand`, absolute). It "
         "is the spread that other, equally published physics produces in the same analysis; it does not cover a "
         "wrong detector description (name the window with `--detector-model`), overlaps the fit cannot separate, "
         "or elements missing from the analysis.\n";
    return r;
}

}  // namespace xq
