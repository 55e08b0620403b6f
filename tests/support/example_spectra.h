// The example EDS signals HyperSpy installs (an SEM spectrum at 10 kV, a TEM spectrum of FePt
// nanoparticles at 200 kV), written as EMSA files by HyperSpy itself into a scratch directory:
// tem.msa and sem.msa. Tests that read them skip where HyperSpy is not installed.
#pragma once

#include <cstdlib>
#include <string>

#include "support/temp_dir.h"

namespace xq::testing {

/// The interpreter that has HyperSpy on Debian (python3-hyperspy).
inline const std::string hyperspyPython = "/usr/bin/python3";

inline bool hyperspyInstalled() {
    return std::system((hyperspyPython + " -c 'import hyperspy' >/dev/null 2>&1").c_str()) == 0;
}

/// Writes tem.msa and sem.msa into `dir`; the converter's output when it fails, else "".
///
/// The TEM signal is saved first, since HyperSpy 1.7's writer turns its keyword table to SEM names
/// for good once it has written an SEM spectrum; it fails on the TEM signal's date form and leaves
/// out #YUNITS unless the signal names its quantity.
inline std::string writeExampleSpectra(const TempDir& dir) {
    dir.write("convert.py", R"py(
import sys, warnings
warnings.filterwarnings("ignore")
import hyperspy.api as hs
out = sys.argv[1]
tem = hs.datasets.example_signals.EDS_TEM_Spectrum()
tem.metadata.General.date = "2014-10-14"
tem.metadata.Signal.quantity = "X-rays (Counts)"
tem.save(out + "/tem.msa", overwrite=True)
sem = hs.datasets.example_signals.EDS_SEM_Spectrum()
sem.metadata.Signal.quantity = "X-rays (Counts)"
sem.save(out + "/sem.msa", overwrite=True)
for name in ("sem", "tem"):
    text = open(out + "/" + name + ".msa").read()
    if "#YUNITS" not in text:
        text = text.replace("#SPECTRUM", "#YUNITS      : counts\n#SPECTRUM", 1)
    open(out + "/" + name + ".msa", "w").write(text)
)py");
    const std::string command = hyperspyPython + " " + (dir.path() / "convert.py").string() + " " +
                                dir.path().string() + " >" + (dir.path() / "convert.log").string() + " 2>&1";
    return std::system(command.c_str()) == 0 ? std::string() : "conversion failed: " + dir.read("convert.log");
}

}  // namespace xq::testing
