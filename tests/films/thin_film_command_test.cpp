// xquant quantify --thin-film on simulated spectra written as EMSA files: each source of
// k-factors and the zeta method through the command, its JSON, and its refusals.
#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <tuple>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "cli/command_line.h"
#include "simulated_films.h"
#include "standards/material_text.h"
#include "support/temp_dir.h"

namespace xq::films {
namespace {

// Runs the command line in process on a simulated glass film and five simulated standards, then
// checks the exit status, stdout and stderr. The fixture writes the spectra into a temporary
// directory before each test; a test builds an argument list, passes it to xquant() and picks
// numbers out of the JSON by text search. The composition in glass_ is the truth the results are
// compared with, but its mass thickness is repeated in the tests as the literal 23.6, so the two
// must change together. GoogleTest makes a new fixture object for each test, so a test may alter
// glass_ and write it again without touching the others.
struct CommandRun {
    int status;
    std::string out, err;
};

// Both streams are captured, so a test that gets the wrong status can print the command's own
// error text.
CommandRun xquant(const std::vector<std::string>& arguments) {
    std::ostringstream out, err;
    const int status = runXquant(arguments, out, err, false);
    return {status, out.str(), err.str()};
}

// The number after `"key": ` in the element object of `symbol`, or at the top level when empty.
double jsonValue(const std::string& json, const std::string& symbol, const std::string& key) {
    // The search is plain text and does not stop at the end of an object, so the key asked for
    // must be present in that element's object. With an empty symbol the first occurrence in the
    // whole output counts.
    std::size_t at = 0;
    if (!symbol.empty()) {
        at = json.find("{\"symbol\": \"" + symbol + "\"");
        // NaN fails every EXPECT_NEAR, whatever the tolerance, so a missing element or key cannot
        // pass for a number.
        if (at == std::string::npos) return std::nan("");
    }
    const std::size_t found = json.find("\"" + key + "\": ", at);
    if (found == std::string::npos) return std::nan("");
    // The 4 steps over the two quotes, the colon and the blank: for kFactor the number starts 7 +
    // 4 = 11 characters after the match. strtod then stops by itself at the comma or brace that
    // follows.
    return std::strtod(json.c_str() + found + key.size() + 4, nullptr);
}

class ThinFilmCommand : public ::testing::Test {
protected:
    void SetUp() override {
        // Atomic number and mass fraction; the fractions add up to 1.
        glass_.material = {{8, 0.4341}, {12, 0.0797}, {14, 0.2534}, {18, 0.004}, {20, 0.1182}, {26, 0.1106}};
        // Held in g/cm2, while the command line and the JSON use ug/cm2: 23.6 there is 23.6e-6
        // here.
        glass_.massThickness = 23.6e-6;
        glass_.tilt = {10, 5};
        glass_.placement = {18, 30};
        glass_.liveTimeS = 300;
        glass_.probeCurrentNa = 0.5;
        write("glass.msa", glass_);
        for (const auto& [name, formula, ugcm2] : standards_) {
            // Each standard starts from the defaults of FilmSample. It shares the glass's
            // placement, but not the tilt and probe current set for the glass above.
            testing::FilmSample s;
            s.material = standards::parseMaterial(formula);
            s.massThickness = ugcm2 * 1e-6;
            s.placement = glass_.placement;
            s.liveTimeS = 200;
            s.drawNumber = 11;
            write(name, s);
        }
    }
    void write(const std::string& name, const testing::FilmSample& s) {
        dir_.write(name, spectrum::emsaText(testing::sampleSpectrum(s, name)));
    }
    std::string path(const std::string& name) const { return (dir_.path() / name).string(); }
    // Gives a --standard option for each of the glass's six elements, in the form
    // SYMBOL=path:formula, with the mass thickness appended on request. MG with thickness becomes
    // MG=<dir>/mgo.msa:MgO:20.000000. One file may serve two elements, as sio2.msa does for O and
    // SI.
    std::vector<std::string> standardArguments(bool thickness) const {
        std::vector<std::string> a;
        const std::vector<std::pair<std::string, std::string>> uses = {
            {"O", "sio2.msa:SiO2"}, {"MG", "mgo.msa:MgO"}, {"SI", "sio2.msa:SiO2"}, {"AR", "ar.msa:Ar0.1Si"},
            {"CA", "casio3.msa:CaSiO3"}, {"FE", "fe2sio4.msa:Fe2SiO4"}};
        for (const auto& [symbol, use] : uses) {
            // The entry is split at its first colon, because only the file name in front of it may
            // be joined to the directory; the formula is put back with its colon.
            std::string text = symbol + "=" + path(use.substr(0, use.find(':'))) + use.substr(use.find(':'));
            // The thickness belongs to the standard whose file name opens the entry. The names in
            // standards_ and in the list above must therefore agree, or the option silently goes
            // out without a thickness.
            if (thickness)
                for (const auto& [name, formula, ugcm2] : standards_)
                    if (use.rfind(name, 0) == 0) text += ":" + std::to_string(ugcm2);
            a.push_back("--standard");
            a.push_back(text);
        }
        return a;
    }
    // Compares as a ratio to the true fraction, so the tolerance is relative: 0.03 allows oxygen
    // 0.4341 to be off by about 0.013, but magnesium 0.0797 by only about 0.0024.
    void expectGlass(const std::string& json, double tolerance) const {
        for (const xpp::Constituent& c : glass_.material) {
            // Leaves out argon alone, whose 0.004 is too small a share for a relative tolerance of
            // a few per cent.
            if (c.massFraction < 0.05) continue;
            const std::string symbol = xpp::symbolOf(c.atomicNumber);
            EXPECT_NEAR(jsonValue(json, symbol, "weightFraction") / c.massFraction, 1, tolerance) << symbol << "\n" << json;
        }
    }

    xq::testing::TempDir dir_;
    testing::FilmSample glass_;
    // File name, formula and mass thickness in ug/cm2. SetUp simulates the films from these values
    // and standardArguments quotes the same values to the command, so the two cannot drift apart.
    const std::vector<std::tuple<std::string, std::string, double>> standards_ = {
        {"sio2.msa", "SiO2", 30}, {"mgo.msa", "MgO", 20}, {"casio3.msa", "CaSiO3", 25},
        {"fe2sio4.msa", "Fe2SiO4", 28}, {"ar.msa", "Ar0.1Si", 15}};
};

TEST_F(ThinFilmCommand, CliffLorimerAgainstThinStandards) {
    std::vector<std::string> a = {"quantify", "--thin-film"};
    for (const std::string& s : standardArguments(true)) a.push_back(s);
    // Cliff-Lorimer yields only ratios between elements, so the film's mass thickness has to be
    // supplied here; the zeta test below leaves it out and gets it as a result.
    for (const char* s : {"--mass-thickness", "23.6", "--format", "json", "--print-k-factors"}) a.push_back(s);
    a.push_back(path("glass.msa"));
    const CommandRun run = xquant(a);
    ASSERT_EQ(run.status, 0) << run.err;
    expectGlass(run.out, 0.03);
    EXPECT_NEAR(jsonValue(run.out, "", "massThicknessUgCm2"), 23.6, 1e-4);
    // A k-factor turns an intensity ratio into a mass ratio, so it is the inverse ratio of the
    // sensitivities: the reference O on top, SI below.
    EXPECT_NEAR(jsonValue(run.out, "SI", "kFactor"), 1.0 * testing::madeUpSensitivity({8, LineFamily::K}) /
                                                         testing::madeUpSensitivity({14, LineFamily::K}), 0.03);
    EXPECT_NE(run.err.find("k-factors relative to O K"), std::string::npos) << run.err;
    // The same as `xquant thin`, in a table.
    a[0] = "thin";
    // With the command renamed to thin, the --thin-film option at index 1 has to go; the rest of
    // the list is used unchanged but for the format.
    a.erase(a.begin() + 1);
    *std::find(a.begin(), a.end(), "json") = "table";
    const CommandRun table = xquant(a);
    ASSERT_EQ(table.status, 0) << table.err;
    EXPECT_NE(table.out.find("Cliff-Lorimer from standards"), std::string::npos) << table.out;
}

TEST_F(ThinFilmCommand, ZetaGivesCompositionAndThickness) {
    std::vector<std::string> a = {"quantify", "--thin-film", "--zeta"};
    for (const std::string& s : standardArguments(true)) a.push_back(s);
    for (const std::string& s : std::vector<std::string>{"--format", "json", path("glass.msa")}) a.push_back(s);
    const CommandRun run = xquant(a);
    ASSERT_EQ(run.status, 0) << run.err;
    expectGlass(run.out, 0.03);
    // No thickness of the glass was passed in, so this value is a measurement and gets a relative
    // tolerance, unlike the echoed input in the Cliff-Lorimer test.
    EXPECT_NEAR(jsonValue(run.out, "", "massThicknessUgCm2") / 23.6, 1, 0.03) << run.out;
    // Oxygen measured: the density rule counts the cations as their usual oxides (about 3.1 g/cm3
    // for this glass), not as metals beside a gas.
    const double density = jsonValue(run.out, "", "densityGCm3");
    EXPECT_NEAR(density, 3.1, 0.15) << run.out;
    // 1 ug/cm2 at 1 g/cm3 is 1e-6 cm, or 10 nm, hence the factor 10: 23.6 ug/cm2 at 3.1 g/cm3 is
    // about 76 nm.
    EXPECT_NEAR(jsonValue(run.out, "", "thicknessNm"), jsonValue(run.out, "", "massThicknessUgCm2") / density * 10, 0.01);
    // Zeta without a standard's mass thickness is refused, naming it.
    a = {"quantify", "--thin-film", "--zeta"};
    for (const std::string& s : standardArguments(false)) a.push_back(s);
    a.push_back(path("glass.msa"));
    const CommandRun refused = xquant(a);
    // Status 1 marks a run that could not be completed; faults in the arguments themselves give 2,
    // as the last test shows.
    EXPECT_EQ(refused.status, 1);
    EXPECT_NE(refused.err.find("needs the mass thickness of every standard"), std::string::npos) << refused.err;
}

TEST_F(ThinFilmCommand, KFactorFileAndOxygenByStoichiometry) {
    // The cations' k-factors against Si, as a vendor would print them; oxygen from the oxides.
    std::string table = "# made-up detector\nreference SI K\n";
    // Silicon is the reference and needs no row. Each row holds symbol, line and the factor, which
    // is silicon's sensitivity over the element's own.
    for (const int z : {12, 18, 20, 26})
        table += xpp::symbolOf(z) + " K " +
                 std::to_string(testing::madeUpSensitivity({14, LineFamily::K}) /
                                testing::madeUpSensitivity({z, LineFamily::K})) + "\n";
    dir_.write("k.txt", table);
    // Oxygen is absent from --elements because --oxides derives it from the cations. AR=0 keeps
    // argon, which forms no oxide, from being given any.
    const CommandRun run = xquant({"quantify", "--thin-film", "--k-factors", path("k.txt"), "--elements", "MG,SI,AR,CA,FE",
                            "--oxides", "--ratio", "AR=0", "--mass-thickness", "23.6", "--format", "json", path("glass.msa")});
    ASSERT_EQ(run.status, 0) << run.err;
    // The film's oxygen is not quite the oxides' (O 43.41 against 43.37 wt %): a small difference.
    expectGlass(run.out, 0.03);
    EXPECT_NE(run.out.find("\"origin\": \"by stoichiometry\""), std::string::npos);
    // A table that lacks an element names it.
    dir_.write("short.txt", "reference SI\nMG K 1.1\n");
    // MG has a row and SI is the reference, so FE is the only one of the three elements without a
    // factor.
    const CommandRun missing = xquant({"thin", "--k-factors", path("short.txt"), "--elements", "MG,SI,FE", path("glass.msa")});
    EXPECT_EQ(missing.status, 1);
    EXPECT_NE(missing.err.find("holds no k-factor of FE K"), std::string::npos) << missing.err;
}

TEST_F(ThinFilmCommand, FactorsComputedFromPhysics) {
    // The film as physics and the named detector would record it.
    glass_.sensitivity = testing::physicsSensitivity;
    // A second file name is used because SetUp has already written glass.msa with the default
    // sensitivity.
    write("physics.msa", glass_);
    const CommandRun ratio = xquant({"quantify", "--thin-film", "--detector-model", "polymer-si-grid", "--elements",
                                     "O,MG,SI,AR,CA,FE", "--mass-thickness", "23.6", "--format", "json", path("physics.msa")});
    ASSERT_EQ(ratio.status, 0) << ratio.err;
    expectGlass(ratio.out, 0.02);
    EXPECT_NE(ratio.out.find("\"source\": \"physics\""), std::string::npos);
    // The solid angle cancels in the ratios of the run above, but a zeta factor is absolute and
    // scales with it. The value passed is the one the simulation used.
    const CommandRun zeta = xquant({"thin", "--zeta", "--detector-model", "polymer-si-grid", "--solid-angle",
                                    std::to_string(testing::physicsSolidAngleSr), "--elements", "O,MG,SI,AR,CA,FE",
                                    "--format", "json", path("physics.msa")});
    ASSERT_EQ(zeta.status, 0) << zeta.err;
    expectGlass(zeta.out, 0.02);
    EXPECT_NEAR(jsonValue(zeta.out, "", "massThicknessUgCm2") / 23.6, 1, 0.02) << zeta.out;
    // Without --elements the elements are the ones found in the spectrum; the glass's small Ar share
    // may go unfound, so its majors agree within a little more.
    const CommandRun found = xquant({"quantify", "--thin-film", "--detector-model", "polymer-si-grid",
                                     "--mass-thickness", "23.6", "--format", "json", path("physics.msa")});
    ASSERT_EQ(found.status, 0) << found.err;
    // The choice of elements is reported on stderr even though the run succeeds, which keeps the
    // JSON on stdout clear of messages.
    EXPECT_NE(found.err.find("elements found in the spectrum"), std::string::npos) << found.err;
    expectGlass(found.out, 0.03);
    // Computed zeta factors need the solid angle.
    const CommandRun noAngle = xquant({"thin", "--zeta", "--detector-model", "polymer-si-grid", "--elements", "O,SI",
                                       path("physics.msa")});
    EXPECT_EQ(noAngle.status, 1);
    EXPECT_NE(noAngle.err.find("solid angle"), std::string::npos) << noAngle.err;
}

TEST_F(ThinFilmCommand, RefusesAStandardAtAnotherBeamEnergyAndBadArguments) {
    testing::FilmSample other;
    other.material = {{12, 0.6}, {8, 0.4}};
    other.beamKv = 300;
    write("mgo300.msa", other);
    // Only the MG standard is at 300 kV; the O standard is one of the fixture's own, so the
    // message must come from comparing beam energies.
    const CommandRun run = xquant({"quantify", "--thin-film", "--standard", "MG=" + path("mgo300.msa") + ":MgO", "--standard",
                            "O=" + path("sio2.msa") + ":SiO2", path("glass.msa")});
    EXPECT_EQ(run.status, 1);
    EXPECT_NE(run.err.find("was measured at 300 kV"), std::string::npos) << run.err;
    // Arguments that must be turned down with status 2, and a part of the message each must give.
    // The fixture does not write a.msa or k.txt, so these refusals must not depend on reading
    // them.
    struct Case {
        std::vector<std::string> arguments;
        const char* message;
    } cases[] = {
        {{"quantify", "--thin-film", path("glass.msa")}, "needs k-factors"},
        {{"thin", "--standard", "XX=a.msa", path("glass.msa")}, "\"XX\" is no element"},
        {{"thin", "--standard", "SI=a.msa:SiO2:-3", path("glass.msa")}, "mass thickness (ug/cm2) takes a number above 0"},
        {{"thin", "--zeta", "--mass-thickness", "20", "--standard", "SI=a.msa:SiO2:3", path("glass.msa")},
         "finds the mass thickness itself"},
        {{"thin", "--k-factors", "k.txt", path("glass.msa")}, "needs --elements"},
    };
    for (const Case& c : cases) {
        const CommandRun r = xquant(c.arguments);
        EXPECT_EQ(r.status, 2) << c.message;
        EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
    }
}

}  // namespace
}  // namespace xq::films
