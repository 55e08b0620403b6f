"""The thin-film analysis from Python: the command's result to the bit for each source of the
factors (thin standards, zeta factors with mass thicknesses, a k-factor table, physics), whether the
spectrum is a file, a Spectrum or counts; a HyperSpy EDSTEMSpectrum."""
import json
import subprocess

import numpy as np
import pytest

import xquant
import xquant.hyperspy
from conftest import xquant_program

hs = pytest.importorskip("hyperspy.api")

K_FACTORS = """# k-factors at 200 kV
reference FE K
FE  K   1.0
PT  L   2.1
"""


def emsa_text(counts, offset_ev, gain_ev, keywords):
    lines = ["#FORMAT      : EMSA/MAS Spectral Data File", "#VERSION     : 1.0", "#TITLE       : film",
             f"#NPOINTS     : {len(counts)}", "#NCOLUMNS    : 1", "#XUNITS      : eV", "#YUNITS      : counts",
             "#DATATYPE    : Y", f"#XPERCHAN    : {gain_ev!r}", f"#OFFSET      : {offset_ev!r}"]
    lines += [f"#{name:<12}: {value!r}" for name, value in keywords.items()]
    lines += ["#SPECTRUM    : Spectral Data Starts Here"] + [repr(float(c)) for c in counts] + ["#ENDOFDATA   :"]
    return "\n".join(lines) + "\n"


@pytest.fixture(scope="module")
def fept(tmp_path_factory):
    """HyperSpy's FePt TEM spectrum (200 kV) as an EMSA file with a dose, and thin 'standards' made of
    it at other doses: the factors they give are what the test compares, not the film's truth (the
    Cliff-Lorimer standard is taken as 30 % Fe, 70 % Pt)."""
    directory = tmp_path_factory.mktemp("films")
    signal = hs.datasets.example_signals.EDS_TEM_Spectrum()
    axis = signal.axes_manager.signal_axes[0]
    offset, gain = float(axis.offset) * 1000, float(axis.scale) * 1000
    keywords = dict(BEAMKV=200.0, ELEVANGLE=22.0, FWHMMNKA=133.312296, LIVETIME=50.0, PROBECUR=0.5)
    paths = {}
    for name, scale in (("fept", 1.0), ("fe", 0.7), ("pt", 1.3)):
        path = directory / f"{name}.msa"
        path.write_text(emsa_text(np.asarray(signal.data, dtype=np.float64) * scale, offset, gain, keywords))
        paths[name] = str(path)
    (directory / "kfactors.txt").write_text(K_FACTORS)
    paths["kfactors"] = str(directory / "kfactors.txt")
    return paths, signal


def command_result(arguments, path):
    done = subprocess.run([xquant_program(), "quantify", "--thin-film", *arguments, "--format", "json", path],
                          capture_output=True, text=True)
    assert done.returncode == 0, done.stderr
    (result,) = json.loads(done.stdout)
    return result


CASES = [
    ("standards", lambda p: dict(standards={"FE": (p["fe"], "FE:0.3,PT:0.7"),
                                            "PT:L": xquant.Standard(p["fe"], "FE:0.3,PT:0.7")}),
     lambda p: ["--standard", f"FE={p['fe']}:FE:0.3,PT:0.7", "--standard", f"PT:L={p['fe']}:FE:0.3,PT:0.7"]),
    ("zeta", lambda p: dict(zeta=True, standards={"FE": (p["fe"], "FE:1", 20.0), "PT:L": (p["pt"], "PT:1", 30.0)}),
     lambda p: ["--zeta", "--standard", f"FE={p['fe']}:FE:1:20", "--standard", f"PT:L={p['pt']}:PT:1:30"]),
    ("k-factors", lambda p: dict(k_factors=p["kfactors"], elements=["FE", "PT:L"], mass_thickness_ug_cm2=50.0),
     lambda p: ["--k-factors", p["kfactors"], "--elements", "FE,PT:L", "--mass-thickness", "50"]),
    ("physics", lambda p: dict(detector_model="windowless", elements=["FE", "PT"], tilt_deg=(10.0, 5.0), dose=30.0),
     lambda p: ["--detector-model", "windowless", "--elements", "FE,PT", "--tilt", "10,5", "--dose", "30"]),
]


@pytest.mark.parametrize("name, options, arguments", CASES, ids=[c[0] for c in CASES])
def test_each_source_of_factors_gives_the_command_s_result(fept, name, options, arguments):
    paths, _ = fept
    expected = command_result(arguments(paths), paths["fept"])
    spectrum = xquant.read_emsa(paths["fept"])
    header = {key: value for key, value in vars(spectrum).items() if key not in ("counts", "title")}
    for given, calibration, label in [(paths["fept"], None, paths["fept"]), (spectrum, None, spectrum.title),
                                      (spectrum.counts, header, "the spectrum")]:
        result = xquant.quantify_thin_film(given, calibration=calibration, **options(paths))
        assert result.to_dict() == dict(expected, file=label), name
    assert {e.symbol for e in result.elements} == {"FE", "PT"}
    if name == "zeta":
        assert result.mass_thickness_ug_cm2 > 0


@pytest.mark.parametrize("options, message", [
    (dict(), "takes its k-factors one way"),
    (dict(k_factors="k.txt", detector_model="windowless", elements=["FE"]), "takes its k-factors one way"),
    (dict(detector_model="windowless", thickness_nm=20.0), "thickness_nm needs the film's density_g_cm3"),
    (dict(detector_model="windowless", zeta=True, mass_thickness_ug_cm2=5.0), "finds the mass thickness itself"),
    (dict(detector_model="windowless", tilt_deg=(95.0,)), "tilt_deg takes angles between -90 and 90"),
    (dict(detector_model="no-such-detector"), "neither a built-in detector"),
])
def test_refusals_name_what_is_wrong(fept, options, message):
    with pytest.raises(xquant.AnalysisError, match=message):
        xquant.quantify_thin_film(fept[0]["fept"], **options)


def test_a_hyperspy_tem_spectrum(fept):
    paths, signal = fept
    signal = signal.deepcopy()
    signal.set_microscope_parameters(live_time=50.0, beam_current=0.5)
    maps = xquant.hyperspy.quantify_thin_film(signal, detector_model="windowless", elements=["FE", "PT"])
    expected = xquant.quantify_thin_film(paths["fept"], detector_model="windowless", elements=["FE", "PT"])
    assert maps.elements == ["FE", "PT"]
    for fraction, element in zip(maps, expected.elements):
        assert fraction.data.item() == np.float32(element.weight_fraction)
        assert fraction.metadata.General.title == "weight fraction of " + element.symbol
    assert maps.result.to_dict() == dict(expected.to_dict(), file=maps.result.file)
