// Writes a synthetic EMSA spectrum: a continuum, line families with known alpha-group counts and
// Poisson noise that a draw number fixes (spectrum/simulator.h).
//
//   xq_simulate_spectrum --lines FE:K=60000,CR:K=20000 [--beam-kv 20] [--live-time 60] [--draw 1]
//                        [--offset -20] [--gain 10] [--resolution 130] [--channels 2048]
//                        [--continuum 100] [--take-off 35] [--tilt 0] [--title TEXT] OUT.msa
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <string>
#include <vector>

#include "core/checked_math.h"
#include "core/element_identity.h"
#include "spectrum/emsa_file.h"
#include "spectrum/simulator.h"

using namespace xq::spectrum;

// Defaults are set first, options then overwrite them in the order given, and the spectrum is
// computed only after the last one. An exception on the way ends in a message on the error stream
// and exit status 1.
int main(int argc, char** argv) {
    try {
        SimulationSettings settings;
        settings.calibration = {-20, 10, 130};
        std::vector<SimulatedFamily> families;
        EmsaSpectrum spectrum;
        spectrum.title = "Synthetic spectrum";
        spectrum.liveTimeS = 60;
        spectrum.takeOffDeg = 35;
        spectrum.tiltDeg = 0;
        // A detector of 8 um window, 0.02 um gold, 0.1 um dead layer and a 3 mm crystal.
        spectrum.berylliumWindowCm = 8e-4;
        spectrum.goldCm = 2e-6;
        spectrum.deadLayerCm = 1e-5;
        spectrum.crystalCm = 0.3;
        std::uint64_t drawNumber = 1;
        std::string output;
        for (int i = 1; i < argc; ++i) {
            const std::string option = argv[i];
            // A word without leading dashes is the output file, and the last one wins. Option
            // values never get here because they are taken together with their option, so -20
            // after --offset is no problem.
            if (option.rfind("--", 0) != 0) {
                output = option;
                continue;
            }
            if (i + 1 >= argc) throw xq::AnalysisError(option + " needs a value");
            const std::string value = argv[++i];
            const double number = std::atof(value.c_str());
            if (option == "--lines") {
                // After the last item start becomes size + 1 and ends the loop: with
                // FE:K=60000,CR:K=20000 it goes 0, 11, 22 against a size of 21. A trailing comma
                // leaves an empty item, which is refused below.
                for (std::size_t start = 0; start <= value.size();) {
                    std::size_t end = value.find(',', start);
                    if (end == std::string::npos) end = value.size();
                    const std::string item = value.substr(start, end - start);
                    start = end + 1;
                    const std::size_t colon = item.find(':'), equals = item.find('=');
                    // The family must be exactly one character: in FE:K=60000 the colon is at 2
                    // and the equals sign at 4. A missing equals sign fails the same comparison.
                    if (colon == std::string::npos || equals != colon + 2)
                        throw xq::AnalysisError("--lines takes SYM:L=COUNTS items, not " + item);
                    const int z = xq::lookUpSymbol(item.substr(0, colon));
                    families.push_back({lineFamilyOf(z, familyNamed(item[colon + 1])), std::atof(item.c_str() + equals + 1)});
                }
            } else if (option == "--beam-kv") settings.beamKv = number;
            else if (option == "--live-time") spectrum.liveTimeS = number;
            else if (option == "--draw") drawNumber = std::strtoull(value.c_str(), nullptr, 10);
            else if (option == "--offset") settings.calibration.offsetEv = number;
            else if (option == "--gain") settings.calibration.gainEv = number;
            else if (option == "--resolution") settings.calibration.fwhmMnKaEv = number;
            else if (option == "--channels") settings.channels = std::size_t(number);
            else if (option == "--continuum") settings.continuumAt1KevPerChannel = number;
            else if (option == "--take-off") spectrum.takeOffDeg = number;
            else if (option == "--tilt") spectrum.tiltDeg = number;
            else if (option == "--title") spectrum.title = value;
            else throw xq::AnalysisError("unknown option " + option);
        }
        if (output.empty()) throw xq::AnalysisError("no output file named");
        // The expected counts come first and the noise is drawn from them, so the same settings
        // and draw number give the same file.
        spectrum.counts = poissonDraw(expectedSpectrum(settings, families), drawNumber);
        // The calibration is copied into the file only now, so that it is the one the counts were
        // computed with.
        spectrum.offsetEv = settings.calibration.offsetEv;
        spectrum.gainEv = settings.calibration.gainEv;
        spectrum.fwhmMnKaEv = settings.calibration.fwhmMnKaEv;
        spectrum.beamKv = settings.beamKv;
        // Real time equals live time, as no dead time is simulated. The dereference is valid
        // because a default was set above.
        spectrum.realTimeS = *spectrum.liveTimeS;
        // Binary mode keeps the line ends as emsaText made them, and the temporary stream closes
        // the file at the end of the statement.
        std::ofstream(output, std::ios::binary) << emsaText(spectrum);
        return 0;
    } catch (const std::exception& error) {
        std::cerr << "xq_simulate_spectrum: " << error.what() << '\n';
        return 1;
    }
}
