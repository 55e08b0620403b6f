// Writes the EMSA spectra of the README's worked example "Against standards": a basaltic glass
// of known composition measured three times, and its standards, all made by the project's simulator.
//   xq_standards_example_spectra DIRECTORY   (made when missing)
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <system_error>
#include <string>

#include "standards/material_text.h"
#include "standards/simulated_standards.h"
#include "xpp/atomic_data.h"

using namespace xq::standards;

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: xq_standards_example_spectra DIRECTORY\n");
        return 2;
    }
    const std::string directory = argv[1];
    std::error_code made;
    std::filesystem::create_directories(directory, made);
    bool written = true;
    const auto write = [&](const std::string& name, const xq::xpp::Material& material, testing::Measurement m,
                           double current) {
        m.probeCurrentNa = current;
        const MeasuredSpectrum s = testing::simulatedSpectrum(name, material, m);
        const std::string path = directory + "/" + name;
        std::ofstream file(path, std::ios::binary);
        file << testing::simulatedEmsaText(s, current);
        file.close();
        if (!file) {
            std::fprintf(stderr, "xq_standards_example_spectra: cannot write %s\n", path.c_str());
            written = false;
        }
    };
    const xq::xpp::Material glass = testing::exampleGlass();
    for (const xq::xpp::Constituent& c : glass) std::printf("%s %.4f\n", xq::xpp::symbolOf(c.atomicNumber).c_str(), c.massFraction);
    testing::Measurement m;  // 15 kV, take-off 35 degrees, 60 s
    m.drawNumber = 1;
    write("glass_1.msa", glass, m, 1.0);
    m.drawNumber = 2;
    write("glass_2.msa", glass, m, 1.0);
    m.drawNumber = 3;
    write("glass_3.msa", glass, m, 1.0);
    // Standards: 100 s at 0.5 nA, except iron, measured twice for 50 s at 1 nA.
    m.liveTimeS = 100;
    m.drawNumber = 11;
    write("sio2.msa", parseMaterial("SiO2"), m, 0.5);
    m.drawNumber = 12;
    write("mgo.msa", parseMaterial("MgO"), m, 0.5);
    m.drawNumber = 13;
    write("al2o3.msa", parseMaterial("Al2O3"), m, 0.5);
    m.drawNumber = 14;
    write("caf2.msa", parseMaterial("CaF2"), m, 0.5);
    m.liveTimeS = 50;
    m.drawNumber = 15;
    write("fe_1.msa", xq::xpp::pureElement(26), m, 1.0);
    m.drawNumber = 16;
    write("fe_2.msa", xq::xpp::pureElement(26), m, 1.0);
    return written ? 0 : 1;
}
