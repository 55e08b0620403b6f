"""The spectrum model against HyperSpy's own model fit of its public example spectra.

Run as: python3 hyperspy_model_comparison.py XQUANT. Each example signal is written as an EMSA
file by HyperSpy, fitted by `xquant extract`, and fitted by HyperSpy's model (its default
components for the elements the signal names); both reduced chi-squares are formed the same way
over the fit range xquant reports, sum((counts - model)^2 / max(counts, 1)) / (channels -
parameters), and xquant's must be no higher. Exit status 77: HyperSpy is not installed.
"""
import json
import os
import subprocess
import sys
import tempfile
import warnings

try:
    warnings.filterwarnings("ignore")
    import numpy as np
    import hyperspy.api as hs
except ImportError:
    print("HyperSpy is not installed (Debian: python3-hyperspy)")
    sys.exit(77)


def saved(signal, path, date=None):
    if date:
        signal.metadata.General.date = date
    signal.metadata.Signal.quantity = "X-rays (Counts)"
    signal.save(path, overwrite=True)
    text = open(path).read()
    if "#YUNITS" not in text:
        text = text.replace("#SPECTRUM", "#YUNITS      : counts\n#SPECTRUM", 1)
    open(path, "w").write(text)


def hyperspy_reduced_chi_square(signal, low_ev, high_ev):
    model = signal.create_model()
    model.fit()
    counts = signal.data.astype(float)
    fitted = model.as_signal().data
    energies = signal.axes_manager.signal_axes[0].axis * 1000
    inside = (energies >= low_ev) & (energies <= high_ev)
    parameters = sum(p._number_of_elements for c in model if c.active for p in c.parameters if p.free)
    chi_square = np.sum((counts[inside] - fitted[inside]) ** 2 / np.maximum(counts[inside], 1))
    return chi_square / (inside.sum() - parameters)


def xquant_fit(xquant, path, elements):
    run = subprocess.run([xquant, "extract", "--elements", ",".join(elements), "--format", "json", path],
                         capture_output=True, text=True)
    if run.returncode != 0:
        raise SystemExit("xquant extract failed: " + run.stderr)
    return json.loads(run.stdout)[0]


def main():
    xquant = sys.argv[1]
    failed = False
    with tempfile.TemporaryDirectory() as directory:
        # The TEM signal first: HyperSpy 1.7's writer keeps SEM keyword names once it has written one.
        tem = hs.datasets.example_signals.EDS_TEM_Spectrum()
        sem = hs.datasets.example_signals.EDS_SEM_Spectrum()
        for name, signal, date in (("tem", tem, "2014-10-14"), ("sem", sem, None)):
            path = os.path.join(directory, name + ".msa")
            saved(signal, path, date)
            elements = [e.upper() for e in signal.metadata.Sample.elements]
            fit = xquant_fit(xquant, path, elements)
            low_ev, high_ev = fit["fitRangeEv"]
            theirs = hyperspy_reduced_chi_square(signal, low_ev, high_ev)
            ours = fit["reducedChiSquare"]
            print(f"{name}: elements {','.join(elements)}, {low_ev:.0f} to {high_ev:.0f} eV: "
                  f"reduced chi-square {ours:.2f}, HyperSpy's model {theirs:.2f}")
            failed = failed or not ours <= theirs
    sys.exit(1 if failed else 0)


if __name__ == "__main__":
    main()
