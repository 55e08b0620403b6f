/*
 * Checks the EMSA reader and writer from outside, by handing readEmsa whole files held in strings.
 * Nearly all cases start from one 18-line base file and alter it by text replacement, so a case
 * differs from a known good file only in the point it tests. Variants that mean the same must give
 * the same spectrum, and malformed ones must throw an AnalysisError whose text holds the expected
 * line number, keyword or reason. Two tests send a spectrum through emsaText and back into
 * readEmsa, and one reads a real file if it is installed.
 */
#include "spectrum/emsa_file.h"

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "core/checked_math.h"

namespace xq::spectrum {
namespace {

// A small standard file; each case below changes a few of its lines.
const std::string standardHeader =
    "#FORMAT      : EMSA/MAS Spectral Data File\n"  // line 1
    "#VERSION     : 1.0\n"
    "#TITLE       : steel, spot 3\n"
    "#NPOINTS     : 4\n"  // line 4
    "#NCOLUMNS    : 1\n"
    "#XUNITS      : eV\n"  // line 6
    "#YUNITS      : counts\n"
    "#DATATYPE    : Y\n"  // line 8
    "#XPERCHAN    : 10\n"  // line 9
    "#OFFSET      : -200\n"
    "#BEAMKV   -kV: 20\n"  // line 11
    "#LIVETIME  -s: 60.5\n"
    "#SPECTRUM    : Spectral Data Starts Here\n";  // line 13

std::string standardFile() { return standardHeader + "1\n2\n3\n4\n#ENDOFDATA   : \n"; }

// Changes the first match only and works on its own copy, so the shared fixture stays as it is. If
// the searched text is missing, the test fails and the text comes back unchanged. Without that, an
// edit of the header could quietly turn a case into a second reading of the standard file.
std::string replaced(std::string text, const std::string& from, const std::string& to) {
    const std::size_t at = text.find(from);
    if (at == std::string::npos) ADD_FAILURE() << "no \"" << from << "\" in the fixture";
    else text.replace(at, from.size(), to);
    return text;
}

TEST(EmsaFile, ReadsTheStandardFile) {
    const EmsaSpectrum spectrum = readEmsa(standardFile(), "a.msa");
    EXPECT_EQ(spectrum.title, "steel, spot 3");
    EXPECT_EQ(spectrum.counts, (std::vector<double>{1, 2, 3, 4}));
    EXPECT_EQ(spectrum.gainEv, 10);  // 10 eV per channel, as the file says
    EXPECT_EQ(spectrum.offsetEv, -200);
    // Channels count from 0: -200 + 3 * 10 = -170 for the last of the four.
    EXPECT_EQ(spectrum.channelEnergyEv(3), -170);
    EXPECT_EQ(spectrum.beamKv, 20);
    EXPECT_EQ(spectrum.liveTimeS, 60.5);
    // The file has no #ELEVANGLE line, and the field must then be empty rather than 0, which would
    // be a real angle.
    EXPECT_FALSE(spectrum.takeOffDeg);
    // The map is keyed without the leading '#'. A missing key would make at() throw and so fail
    // the test.
    EXPECT_EQ(spectrum.keywords.at("YUNITS"), "counts");
}

TEST(EmsaFile, ReadsEveryVariationOfTheFormAlike) {
    struct Case {
        const char* label;
        std::string text;
    };
    const std::string file = standardFile();
    std::string crlf, cr, mixed;
    for (const char c : file) {
        crlf += c == '\n' ? std::string("\r\n") : std::string(1, c);
        cr += c == '\n' ? '\r' : c;
        // The line end follows from the length built so far, modulo 3. The first line has 42
        // characters and gets CR, the second brings the length to 61 and gets CR LF, the sixth
        // brings it to 146 and gets LF, so the three kinds do occur. The base file has no empty
        // line, so a CR is never followed directly by an LF that belongs to the next line.
        mixed += c != '\n' ? std::string(1, c) : mixed.size() % 3 == 0 ? "\r" : mixed.size() % 3 == 1 ? "\r\n" : "\n";
    }
    // Ends after the last count, so the end of the text has to close the data.
    const std::string noEnd = standardHeader + "1\n2\n3\n4\n";
    // Each entry changes the form and keeps the meaning: counts 1 to 4, 10 eV per channel, offset
    // -200 eV, 20 kV. In the keV entries 0.01 keV becomes 10 eV and -0.2 keV becomes -200 eV. A
    // label may be repeated with another text, but #BEAMKV only because its value is again 20; the
    // refusal cases hold the opposite. Five columns with a single row of four values shows that a
    // row need not be full, and #CHECKSUM that keywords, unlike values, may follow #ENDOFDATA.
    const Case cases[] = {
        {"CR LF line ends", crlf},
        {"CR line ends", cr},
        {"CR, LF and CR LF line ends mixed", mixed},
        {"keywords in any spacing", replaced(replaced(file, "#BEAMKV   -kV: 20", "#  beamkv -kV   :20"),
                                             "#XPERCHAN    : 10", "#XPerChan\t:\t10\t")},
        {"a label repeated with another text", replaced(file, "#SPECTRUM", "#XLABEL: Energy\n#XLABEL : keV\n#SPECTRUM")},
        {"a read keyword repeated with the same text", replaced(file, "#SPECTRUM", "#BEAMKV: 20\n#SPECTRUM")},
        {"a leading blank line", "\n" + file},
        {"blank lines and indented keywords", replaced(file, "#VERSION", "\n  #VERSION")},
        {"keywords in lower case", replaced(replaced(file, "#NPOINTS", "#npoints"), "#BEAMKV", "#BeamKV")},
        {"a unit suffix without dash", replaced(file, "#BEAMKV   -kV: 20", "#BEAMKV kV: 20\n#XPOSITION mm: 1")},
        {"no #ENDOFDATA", noEnd},
        {"a Ctrl-Z byte at the end", noEnd + "\x1a"},
        {"a byte-order mark and user keywords", "\xef\xbb\xbf" + replaced(file, "#SPECTRUM", "##OXINSTLABEL: 47, 2.634, Ag\n#SPECTRUM")},
        {"commas and trailing commas", standardHeader + "1, 2,\n3,4,\n"},
        {"blanks and tabs", standardHeader + "1 \t2\n  3\t\t4  \n"},
        {"E-notation and signs", standardHeader + "1.0E0 +2 0.3e1\n4.000e+00\n"},
        {"five columns", replaced(standardHeader, "#NCOLUMNS    : 1", "#NCOLUMNS    : 5") + "1,2,3,4\n"},
        {"XY pairs in eV", replaced(standardHeader, "#DATATYPE    : Y", "#DATATYPE    : XY") +
                               "-200, 1\n-190, 2\n-180, 3\n-170, 4\n"},
        {"keV units", replaced(replaced(replaced(file, "#XUNITS      : eV", "#XUNITS      : keV"),
                                        "#XPERCHAN    : 10", "#XPERCHAN    : 0.01"),
                               "#OFFSET      : -200", "#OFFSET      : -0.2")},
        {"XY pairs in keV", replaced(replaced(replaced(replaced(standardHeader, "#DATATYPE    : Y",
                                                                "#DATATYPE    : XY"),
                                                       "#XUNITS      : eV", "#XUNITS      : keV"),
                                              "#XPERCHAN    : 10", "#XPERCHAN    : 0.01"),
                                     "#OFFSET      : -200", "#OFFSET      : -0.2") +
                                "-0.2 1\n-0.19 2\n-0.18 3\n-0.17 4\n#ENDOFDATA:\n#CHECKSUM: 10\n"},
    };
    for (const Case& c : cases) {
        // Names the entry in a failure message, since the checks below are the same for each of
        // them.
        SCOPED_TRACE(c.label);
        const EmsaSpectrum spectrum = readEmsa(c.text, "a.msa");
        EXPECT_EQ(spectrum.counts, (std::vector<double>{1, 2, 3, 4}));
        // Width and offset get a tolerance because the keV entries are multiplied into eV, which
        // can move the last bits. The counts and the beam voltage are small whole numbers and must
        // match exactly.
        EXPECT_NEAR(spectrum.gainEv, 10, 1e-9);
        EXPECT_NEAR(spectrum.offsetEv, -200, 1e-9);
        EXPECT_EQ(spectrum.beamKv, 20);
    }
}

TEST(EmsaFile, ReadsTheDetectorAndGeometryKeywords) {
    // The new lines go in front of #SPECTRUM because a keyword after it would count as one inside
    // the data. The text put in ends with #SPECTRUM again, which restores the matched start of
    // that line.
    const std::string text = replaced(standardFile(), "#SPECTRUM",
                                      "#ELEVANGLE-dg: 35\n#XTILTSTGE-dg: 10\n#YTILTSTGE-dg: -5\n#AZIMANGLE-dg: 90\n"
                                      "#SOLIDANGL-sR: 0.13\n#FWHMMNKA-eV: 129.5\n#PROBECUR -nA: 1.25\n"
                                      "#EDSDET      : SIUTW \n#TBEWIND  -cm: 8e-5\n#TAUWIND  -cm: 2.0 E-06\n"
                                      "#TDEADLYR -cm: 1e-5\n#TACTLYR  -cm: 0.3\n#TALWIND  -cm: 0.003\n"
                                      "#TPYWIND  -cm: 3E-5\n#TBNWIND  -cm: 1e-6\n#TDIWIND  -cm: 2e-6\n"
                                      "#THCWIND  -cm: 3e-6\n#REALTIME  -s: 70\n#SPECTRUM");
    const EmsaSpectrum spectrum = readEmsa(text, "a.msa");
    EXPECT_EQ(spectrum.takeOffDeg, 35);
    EXPECT_EQ(spectrum.tiltDeg, 10);
    EXPECT_EQ(spectrum.yTiltDeg, -5);
    EXPECT_EQ(spectrum.azimuthDeg, 90);
    EXPECT_EQ(spectrum.solidAngleSr, 0.13);  // SOLIDANGLE cut to leave room for its unit
    EXPECT_EQ(spectrum.fwhmMnKaEv, 129.5);
    EXPECT_EQ(spectrum.probeCurrentNa, 1.25);
    EXPECT_EQ(spectrum.detectorType, "SIUTW");
    EXPECT_EQ(spectrum.berylliumWindowCm, 8e-5);
    EXPECT_EQ(spectrum.goldCm, 2e-6);  // a blank before the exponent, as some writers put it
    EXPECT_EQ(spectrum.deadLayerCm, 1e-5);
    EXPECT_EQ(spectrum.crystalCm, 0.3);
    EXPECT_EQ(spectrum.aluminiumWindowCm, 0.003);  // kept as written: judging it is the detector model's part
    EXPECT_EQ(spectrum.polymerWindowCm, 3e-5);
    EXPECT_EQ(spectrum.boronNitrideWindowCm, 1e-6);
    EXPECT_EQ(spectrum.diamondWindowCm, 2e-6);
    EXPECT_EQ(spectrum.hydrocarbonWindowCm, 3e-6);
    EXPECT_EQ(spectrum.realTimeS, 70);

    // Every one of them is written back.
    const EmsaSpectrum back = readEmsa(emsaText(spectrum), "b.msa");
    // Exact equality after a second reading holds only if emsaText writes enough digits to recover
    // the same number. It also needs the written keyword to be one the reader maps to the same
    // field.
    EXPECT_EQ(back.detectorType, spectrum.detectorType);
    EXPECT_EQ(back.solidAngleSr, spectrum.solidAngleSr);
    EXPECT_EQ(back.hydrocarbonWindowCm, spectrum.hydrocarbonWindowCm);
    EXPECT_EQ(back.probeCurrentNa, spectrum.probeCurrentNa);
    EXPECT_EQ(back.yTiltDeg, spectrum.yTiltDeg);
}

// The format's own example spectrum as HyperSpy installs it (CR LF lines, SOLIDANGL, "2.0 E-06"),
// read where the package is there.
TEST(EmsaFile, ReadsThePublicExampleSpectrum) {
    const std::string path = "/usr/lib/python3/dist-packages/hyperspy/tests/io/msa_files/example2.msa";
    // Binary mode hands the CR LF line ends to the reader untouched on each platform.
    std::ifstream in(path, std::ios::binary);
    // The file belongs to another package, so its absence skips the test instead of failing it.
    if (!in) GTEST_SKIP() << "no " << path;
    // The extra parentheses around the first iterator keep this from being parsed as a function
    // declaration.
    const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    const EmsaSpectrum spectrum = readEmsa(bytes, "example2.msa");
    EXPECT_EQ(spectrum.counts.size(), 80u);
    EXPECT_EQ(spectrum.gainEv, 10);
    EXPECT_EQ(spectrum.offsetEv, 200);
    EXPECT_EQ(spectrum.counts.front(), 65.820);
    EXPECT_EQ(spectrum.beamKv, 120);
    EXPECT_EQ(spectrum.tiltDeg, 45);
    EXPECT_EQ(spectrum.yTiltDeg, 20);
    EXPECT_EQ(spectrum.takeOffDeg, 20);
    EXPECT_EQ(spectrum.azimuthDeg, 90);
    EXPECT_EQ(spectrum.solidAngleSr, 0.13);
    EXPECT_EQ(spectrum.liveTimeS, 100);
    EXPECT_EQ(spectrum.realTimeS, 150);
    EXPECT_EQ(spectrum.probeCurrentNa, 12.345);
    // A thickness of 0 is a valid entry, whereas a beam voltage of 0 is refused.
    EXPECT_EQ(spectrum.berylliumWindowCm, 0);
    EXPECT_EQ(spectrum.goldCm, 2e-6);
    EXPECT_EQ(spectrum.deadLayerCm, 1e-6);
    EXPECT_EQ(spectrum.crystalCm, 0.3);
    EXPECT_EQ(spectrum.detectorType, "SIWLS");
}

TEST(EmsaFile, WritesTextThatReadsBackToTheSameValues) {
    EmsaSpectrum spectrum = readEmsa(standardFile(), "a.msa");
    // Values that show up a writer with too few digits: 0.1 has no exact binary form, 12345.678
    // needs eight digits, and 1e-7 would come back as 0 from six fixed decimals.
    spectrum.counts = {0, 0.1, 12345.678, 1e-7};
    spectrum.fwhmMnKaEv = 131.25;
    spectrum.takeOffDeg = 35;
    const EmsaSpectrum back = readEmsa(emsaText(spectrum), "b.msa");
    EXPECT_EQ(back.counts, spectrum.counts);
    EXPECT_EQ(back.gainEv, spectrum.gainEv);
    EXPECT_EQ(back.offsetEv, spectrum.offsetEv);
    EXPECT_EQ(back.fwhmMnKaEv, spectrum.fwhmMnKaEv);
    EXPECT_EQ(back.takeOffDeg, spectrum.takeOffDeg);
    EXPECT_EQ(back.title, spectrum.title);
}

TEST(EmsaFile, RefusesMalformedFilesNamingTheLineAndKeyword) {
    struct Case {
        std::string text;
        std::string message;  // what the refusal must contain
    };
    const std::string file = standardFile();
    const std::string xy = replaced(standardHeader, "#DATATYPE    : Y", "#DATATYPE    : XY");
    std::string manyValues;
    // The loop includes its upper bound and so makes 131073 values, one more than the limit. That
    // limit is twice 65536, what an XY file with the highest channel count would hold.
    for (int i = 0; i <= 131072; ++i) manyValues += "1 ";
    const Case cases[] = {
        {standardHeader + "1\n2\n3\n", "a.msa, line 4 (#NPOINTS): 4 points announced, 3 read"},
        {standardHeader + "1\n2\n3\n4\n5\n", "line 4 (#NPOINTS): 4 points announced, 5 read"},
        {replaced(file, "#XPERCHAN    : 10\n", ""), "line 12 (#XPERCHAN): the required keyword #XPERCHAN is missing"},
        {replaced(file, "#TITLE       : steel, spot 3\n", ""), "(#TITLE): the required keyword"},
        {replaced(file, "#XUNITS      : eV", "#XUNITS      : channel"), "line 6 (#XUNITS): \"channel\" is not an energy unit"},
        {replaced(file, "#XPERCHAN    : 10", "#XPERCHAN    : 0"), "line 9 (#XPERCHAN): the channel width 0 is not above 0"},
        {replaced(file, "#XPERCHAN    : 10", "#XPERCHAN    : -10"), "line 9 (#XPERCHAN)"},
        {replaced(file, "#XPERCHAN    : 10", "#XPERCHAN    : ten"), "line 9 (#XPERCHAN): \"ten\" is not a number"},
        {replaced(file, "#OFFSET      : -200", "#OFFSET      : inf"), "line 10 (#OFFSET): \"inf\" is not a number"},
        {replaced(file, "#NPOINTS     : 4", "#NPOINTS     : 4.5"), "line 4 (#NPOINTS)"},
        {replaced(file, "#NCOLUMNS    : 1", "#NCOLUMNS    : 6"), "line 5 (#NCOLUMNS)"},
        {replaced(file, "#DATATYPE    : Y", "#DATATYPE    : Z"), "line 8 (#DATATYPE): \"Z\" is neither Y nor XY"},
        {replaced(file, "#FORMAT      : EMSA/MAS Spectral Data File", "#FORMAT      : CSV"), "line 1 (#FORMAT)"},
        {replaced(file, "#BEAMKV   -kV: 20", "#BEAMKV   -kV: twenty"), "line 11 (#BEAMKV): \"twenty\" is not a number"},
        {replaced(file, "#BEAMKV   -kV: 20", "#BEAMKV   -kV: 0"), "line 11 (#BEAMKV): the value is not above 0"},
        {replaced(file, "#LIVETIME  -s: 60.5", "#LIVETIME  -s: -1"), "line 12 (#LIVETIME): the value is negative"},
        {replaced(file, "#BEAMKV   -kV: 20", "#BEAMKV 20"), "line 11 (#BEAMKV): no colon after the keyword"},
        {replaced(file, "#VERSION     : 1.0", "#VERSION     : 1.0\n#VERSION: 2"), "line 3 (#VERSION): given twice (first on line 2)"},
        {replaced(file, "#VERSION", "a note\n#VERSION"), "line 2: text before #SPECTRUM that is not a keyword line"},
        {standardHeader + "1\n2\nx3\n4\n", "line 16 (#SPECTRUM): \"x3\" is not a number"},
        {standardHeader + "1\n2\n-3\n4\n", "line 16 (#SPECTRUM): the count of channel 2 is negative"},
        {standardHeader + "1\n2\n3\nnan\n", "line 17 (#SPECTRUM): \"nan\" is not a number"},
        {standardHeader + "1\n2\n#BEAMKV: 3\n3\n4\n", "line 16 (#BEAMKV): a keyword inside the data"},
        {standardHeader + "1\n2\n3\n4\n#ENDOFDATA:\n5\n", "line 19: values after the end of the data"},
        {standardHeader + "1\n2\n3\n4\n#SPECTRUM:\n", "line 18 (#SPECTRUM): a keyword inside the data"},
        {replaced(file, "#SPECTRUM    : Spectral Data Starts Here\n", ""), "line 13: text before #SPECTRUM"},
        {xy + "-200 1\n-190\n2\n-180 3\n-170 4\n", "line 15 (#DATATYPE): an X value without its Y value"},
        // 10 eV per channel means 10, never 1: an X column in steps of 1 eV does not match.
        {xy + "-200 1\n-199 2\n-198 3\n-197 4\n", "line 15 (#XUNITS): the energy -199.000000 of channel 1 does not follow"},
        {"", "a.msa (#SPECTRUM): no #SPECTRUM line"},
        {"#: 3\n", "line 1: a keyword line without a keyword"},
        {"#FORMAT: x\n#WEIRD#: 3\n", "line 2: \"WEIRD#\" is not a keyword"},
        {replaced(file, "#BEAMKV   -kV: 20", "#BEAMKV   -kV: 20\n#BEAMKV: 30"), "line 12 (#BEAMKV): given twice (first on line 11)"},
        // Lines end in CR alone: still counted one by one.
        {replaced(replaced(file, "\n", "\r"), "#NCOLUMNS    : 1", "#NCOLUMNS    : 6"), "line 5 (#NCOLUMNS)"},
        // Only decimal numbers, and only those the stored form holds.
        {replaced(file, "#SPECTRUM", "#PROBECUR: 0x10\n#SPECTRUM"), "line 13 (#PROBECUR): \"0x10\" is not a number"},
        {replaced(file, "#SPECTRUM", "#PROBECUR: 1.5 nA\n#SPECTRUM"), "line 13 (#PROBECUR): \"1.5 nA\" is not a number"},
        {replaced(file, "#LIVETIME  -s: 60.5", "#LIVETIME  -s: 1e39"), "line 12 (#LIVETIME): \"1e39\" is too large a number"},
        {replaced(file, "#BEAMKV   -kV: 20", "#BEAMKV   -kV: 1e400"), "line 11 (#BEAMKV): \"1e400\" is too large a number"},
        {standardHeader + "1\n2\n3\n4e38\n", "line 17 (#SPECTRUM): \"4e38\" is too large a number"},
        {standardHeader + "1\n2\n3\ninfinity\n", "line 17 (#SPECTRUM): \"infinity\" is not a number"},
        {replaced(replaced(file, "#XUNITS      : eV", "#XUNITS      : keV"), "#OFFSET      : -200", "#OFFSET      : 1e36"),
         "line 10 (#OFFSET): \"1e36\" keV is too large a number in eV"},
        // Channel counts and widths no energy-dispersive detector has: reading and fitting them
        // would take minutes.
        {replaced(file, "#NPOINTS     : 4", "#NPOINTS     : 400000"), "line 4 (#NPOINTS): 400000 channels: no energy-dispersive detector has more than 65536"},
        {replaced(file, "#XPERCHAN    : 10", "#XPERCHAN    : 0.02"), "line 9 (#XPERCHAN): channels of 0.02 eV"},
        {standardHeader + manyValues, "line 14 (#SPECTRUM): more than 131072 values"},
        {replaced(standardHeader, "#NPOINTS     : 4", "#NPOINTS     : 400000") + manyValues,
         "line 4 (#NPOINTS): 400000 channels: no energy-dispersive detector"},
        // A long token is cut in the message.
        {replaced(file, "#BEAMKV   -kV: 20", "#BEAMKV   -kV: " + std::string(300, '9') + "x"),
         "\"" + std::string(60, '9') + "... (301 characters)\" is not a number"},
    };
    // Two entries also fix the order of the checks. With 400000 points announced and 131073 values
    // present, the message must be the one about #NPOINTS, so the announced size is judged before
    // the values are counted.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.message);
        try {
            // The result is dropped because only the exception matters; reaching the next line
            // means the file was accepted.
            readEmsa(c.text, "a.msa");
            ADD_FAILURE() << "read without complaint";
        } catch (const AnalysisError& error) {
            // Looks for a part of the message, so most entries can leave out the file name. An
            // exception of another type is not caught here and fails the test.
            EXPECT_NE(std::string(error.what()).find(c.message), std::string::npos) << error.what();
        }
    }
}

}  // namespace
}  // namespace xq::spectrum
