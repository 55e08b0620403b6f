// fit NAME.msa SYMBOL:LINE...: a spectrum fitted through the installed spectrum library, printing each
// family's net counts as the test compares them with `xquant extract`.
#include <cstdio>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>
#include <vector>

#include "core/elements.h"
#include "detector/detector_model.h"
#include "spectrum/emsa_file.h"
#include "spectrum/spectrum_fit.h"
#include "standardless/spectrum_analysis.h"

int main(int argc, char** argv) {
    if (argc < 3) return 2;
    std::ifstream file(argv[1], std::ios::binary);
    std::ostringstream bytes;
    bytes << file.rdbuf();
    try {
        const xq::spectrum::EmsaSpectrum spectrum = xq::spectrum::readEmsa(bytes.str(), argv[1]);
        std::vector<xq::spectrum::FamilyLines> families;
        for (int i = 2; i < argc; ++i) {
            const std::string item = argv[i];
            const std::size_t colon = item.find(':');
            const int z = xq::atomicNumberOfSymbol(item.substr(0, colon));
            families.push_back(xq::spectrum::lineFamilyOf(z, xq::spectrum::familyNamed(item.at(colon + 1))));
        }
        // As xquant extract --no-find fits it: every excited family of the elements named, to the beam energy,
        // the lines of a family weighed by the efficiency of the detector the file describes.
        const xq::spectrum::Calibration start{spectrum.offsetEv, spectrum.gainEv, 130};
        xq::spectrum::FitOptions options;
        options.beamKv = spectrum.beamKv.value_or(0);
        const xq::detector::DetectorModel detector = xq::standardless::chooseDetector(spectrum, std::nullopt).model;
        options.efficiency = [&detector](double energyEv) { return xq::detector::efficiency(detector, energyEv / 1000); };
        const std::vector<xq::spectrum::FamilyLines> fitted = xq::spectrum::familiesToFit(
            families, {}, options.beamKv, 0, spectrum.channelEnergyEv(spectrum.counts.size() - 1));
        const xq::spectrum::SpectrumFit fit = xq::spectrum::fitSpectrum(spectrum.counts, fitted, start, options);
        for (std::size_t i = 0; i < families.size(); ++i) {
            char intensity[32];
            std::snprintf(intensity, sizeof intensity, "%.2f", fit.lines[i].intensity);
            std::cout << xq::spectrum::familyName(families[i]) << " " << intensity << "\n";
        }
    } catch (const std::exception& error) {
        std::cerr << "fit: " << error.what() << "\n";
        return 1;
    }
}
