"""Spectra and spectrum images against measured standards from Python: xquant.quantify_spectrum,
xquant.quantify_spectrum_image, xquant.hyperspy.quantify and xquant.dask.quantify_spectrum_image give
what `xquant quantify` and `xquant map quantify` give, to the bit."""

import json
import pathlib
import subprocess

import numpy as np
import pytest

import xquant
import xquant.dask
import xquant.hyperspy
from conftest import REPOSITORY, same_bits, xquant_program

EXAMPLES = REPOSITORY / "docs" / "standards-example"
STANDARDS = {"SI": xquant.Standard(str(EXAMPLES / "sio2.msa"), "SiO2"), "O": (str(EXAMPLES / "sio2.msa"), "SiO2"),
             "FE": str(EXAMPLES / "fe_1.msa"), "CA": (str(EXAMPLES / "caf2.msa"), "CaF2"),
             "MG": (str(EXAMPLES / "mgo.msa"), "MgO"), "AL": (str(EXAMPLES / "al2o3.msa"), "Al2O3")}
STANDARD_OPTIONS = ["--model", "xpp", "--standard", f"SI={EXAMPLES}/sio2.msa:SiO2",
                    "--standard", f"O={EXAMPLES}/sio2.msa:SiO2", "--standard", f"FE={EXAMPLES}/fe_1.msa",
                    "--standard", f"CA={EXAMPLES}/caf2.msa:CaF2", "--standard", f"MG={EXAMPLES}/mgo.msa:MgO",
                    "--standard", f"AL={EXAMPLES}/al2o3.msa:Al2O3"]
GLASS = str(EXAMPLES / "glass_1.msa")
# Pixels of a glass and of a second phase, iron: integer counts, so that every sum is exact.
PIXELS = ["glass_1", "glass_2", "glass_3", "fe_1", "fe_2", "glass_1"]


def cube():
    spectra = [xquant.read_emsa(EXAMPLES / f"{name}.msa").counts for name in PIXELS]
    return np.stack(spectra).reshape(2, 3, -1).astype(np.float32)


@pytest.fixture(scope="module")
def command_maps(tmp_path_factory):
    """The maps `xquant map quantify` writes for the cube, by name."""
    directory = tmp_path_factory.mktemp("maps")
    np.save(directory / "cube.npy", cube())
    done = subprocess.run([xquant_program(), "map", "quantify", *STANDARD_OPTIONS, "--calibration", GLASS,
                           str(directory / "cube.npy"), str(directory / "out.npy")], capture_output=True, text=True)
    assert done.returncode == 0, done.stderr
    assert "6 pixels, 6 with a value" in done.stderr
    maps = {path.stem: np.load(path) for path in directory.glob("out*.npy")}
    maps["cube.npy"] = directory / "cube.npy"
    return maps


def test_one_spectrum_is_the_command_s_result():
    done = subprocess.run([xquant_program(), "quantify", *STANDARD_OPTIONS, "--format", "json", GLASS],
                          capture_output=True, text=True, check=True)
    (expected,) = json.loads(done.stdout)
    for spectrum in (GLASS, xquant.read_emsa(GLASS)):
        result = xquant.quantify_spectrum(spectrum, standards=STANDARDS, model="xpp")
        assert [e.symbol for e in result.elements] == [e["symbol"] for e in expected["elements"]]
        for element, want in zip(result.elements, expected["elements"]):
            for key in ("kRatio", "kRatioSigma", "weightFraction", "weightFractionSigma", "atomicPercent"):
                assert np.float32(getattr(element, key)) == np.float32(want[key]), (element.symbol, key)
        assert np.float32(result.total_weight_percent) == np.float32(expected["totalWeightPercent"])
        assert result["FE"].weight_fraction == pytest.approx(0.078, abs=0.003)


def test_a_spectrum_image_in_memory_and_on_disk_is_the_command_s_map(command_maps):
    symbols = ["SI", "O", "FE", "CA", "MG", "AL"]
    for image in (cube(), cube().astype(np.uint16), command_maps["cube.npy"]):
        result = xquant.quantify_spectrum_image(image, standards=STANDARDS, calibration=GLASS, threads=2)
        assert result.elements == symbols
        assert same_bits(result.weight_fractions, command_maps["out"])
        for i, symbol in enumerate(symbols):
            assert same_bits(result.sigmas[..., i], command_maps[f"out-{symbol}-sigma"])
        assert same_bits(result.analytical_total, command_maps["out-total"])
        assert same_bits(result.reduced_chi_square, command_maps["out-chi2"])
    pictures = result.pictures(("FE", "SI", "MG"), pixel_size=0.5)
    assert sorted(pictures) == sorted(symbols + ["composite-FE-SI-MG"])
    assert pictures["FE"].dtype == np.uint8 and pictures["FE"].ndim == 3 and pictures["FE"].shape[2] == 3
    # The glass pixels are glass; the iron pixels iron, measured with 50 nA s where the map takes the
    # calibration's 60 nA s for every pixel.
    assert np.all(np.abs(result.weight_fractions[1, :2, 2] - 50 / 60) < 0.02)
    assert np.all(np.abs(result.weight_fractions[0, :, 2] - 0.078) < 0.005)


def glass_signal(data):
    hs = pytest.importorskip("hyperspy.api")
    header = xquant.read_emsa(GLASS)
    signal = hs.signals.EDSSEMSpectrum(data)
    axis = signal.axes_manager.signal_axes[0]
    axis.offset, axis.scale, axis.units = header.offset_ev / 1000, header.gain_ev / 1000, "keV"
    for i, name in enumerate(["x", "y"][:signal.axes_manager.navigation_dimension]):
        signal.axes_manager.navigation_axes[i].name = name
        signal.axes_manager.navigation_axes[i].scale = 0.5
        signal.axes_manager.navigation_axes[i].units = "um"
    signal.set_microscope_parameters(beam_energy=15, live_time=60, elevation_angle=35, energy_resolution_MnKa=128)
    signal.metadata.set_item("Acquisition_instrument.SEM.beam_current", 1.0)
    return signal


def test_hyperspy_signals_single_image_and_lazy(command_maps):
    standards = {symbol: standard for symbol, standard in STANDARDS.items()}
    for signal in (glass_signal(cube()), glass_signal(cube()).as_lazy()):
        maps = xquant.hyperspy.quantify(signal, standards=standards, model="xpp")
        assert [m.metadata.General.title for m in maps][:3] == ["weight fraction of SI", "weight fraction of O",
                                                                  "weight fraction of FE"]
        for i, image in enumerate(maps):
            assert same_bits(np.asarray(image.data), command_maps["out"][..., i])
            assert [a.name for a in image.axes_manager.signal_axes] == ["x", "y"]
            assert image.axes_manager.signal_axes[0].units == "um"
            assert image.metadata.Sample.elements == [maps.elements[i]]
        assert same_bits(np.asarray(maps.analytical_total.data), command_maps["out-total"])
    single = xquant.hyperspy.quantify(glass_signal(cube()[0, 0]), standards=standards, model="xpp")
    alone = xquant.quantify_spectrum(GLASS, standards=STANDARDS)
    assert float(single[2].data) == np.float32(alone["FE"].weight_fraction)


def test_dask_on_a_local_cluster_is_the_command_s_map(command_maps):
    distributed = pytest.importorskip("distributed")
    da = pytest.importorskip("dask.array")
    with distributed.LocalCluster(n_workers=2, threads_per_worker=1, processes=True, dashboard_address=None) as cluster, \
            distributed.Client(cluster):
        maps = xquant.dask.quantify_spectrum_image(da.from_array(cube(), chunks=(1, 2, 512)), standards=STANDARDS,
                                                   calibration=GLASS)
        assert same_bits(maps.weight_fractions.compute(), command_maps["out"])
        assert same_bits(maps.reduced_chi_square.compute(), command_maps["out-chi2"])


def test_faults_are_analysis_errors():
    hs = pytest.importorskip("hyperspy.api")
    no_metadata = hs.signals.EDSSEMSpectrum(cube())
    no_metadata.axes_manager.signal_axes[0].units = "keV"
    cases = [
        (lambda: xquant.quantify_spectrum_image(cube(), standards=STANDARDS, calibration=GLASS, threads=2**70),
         "threads is a whole number from 1 to 1024"),
        (lambda: xquant.quantify("semiquant", ["FE:K"], np.ones((2, 1)), voltage_kv=20, takeoff_deg=40,
                                 detector=dict(window_um=8, gold_um=0.02, dead_layer_um=0.1, crystal_cm=0.3),
                                 threads=2**70), "threads is a whole number from 1 to 1024"),
        (lambda: xquant.hyperspy.quantify(np.zeros(5), standards=STANDARDS), "takes a HyperSpy EDS signal"),
        (lambda: xquant.hyperspy.quantify(no_metadata, standards=STANDARDS), "metadata has no beam_energy"),
        (lambda: xquant.dask.quantify(np.array([[1, "a"]], dtype=object), "semiquant", ["FE:K", "NI:K"],
                                      voltage_kv=20, takeoff_deg=40), "must hold real numbers"),
        (lambda: xquant.dask.quantify_spectrum_image(np.array([[1, "a"]], dtype=object), standards=STANDARDS,
                                                     calibration=GLASS), "must hold real numbers"),
        (lambda: xquant.quantify_spectrum_image(cube(), standards=STANDARDS, calibration=GLASS, model="zaf"),
         "XPP model only"),
    ]
    for call, message in cases:
        with pytest.raises(xquant.AnalysisError, match=message):
            call()


def test_masked_pixels_have_no_value():
    masked = np.ma.masked_array(cube(), mask=np.zeros(cube().shape, bool))
    masked.mask[1, 2, 100] = True
    result = xquant.quantify_spectrum_image(masked, standards=STANDARDS, calibration=GLASS)
    assert np.isnan(result.weight_fractions[1, 2]).all()
    assert result.summary["bad_counts"] == 1 and result.summary["with_value"] == 5


def test_an_interrupt_ends_the_map_between_blocks(tmp_path):
    # A map long enough to be interrupted however fast its pixels (100,000 of them, 400 MB of uint16
    # counts): SIGINT soon after it starts ends it with KeyboardInterrupt long before its end.
    code = f"""
import signal, threading, time, os, numpy as np, xquant
spectrum = xquant.read_emsa({GLASS!r}).counts.astype(np.uint16)
image = np.broadcast_to(spectrum, (100000, spectrum.size))
threading.Timer(0.5, lambda: os.kill(os.getpid(), signal.SIGINT)).start()
start = time.monotonic()
try:
    xquant.quantify_spectrum_image(image, standards={{'FE': {str(EXAMPLES / 'fe_1.msa')!r}}}, calibration={GLASS!r},
                                   threads=1)
    print('finished', time.monotonic() - start)
except KeyboardInterrupt:
    print('interrupted', time.monotonic() - start)
"""
    done = subprocess.run([__import__("sys").executable, "-c", code], capture_output=True, text=True, timeout=120)
    word, seconds = done.stdout.split()
    assert word == "interrupted", done.stdout + done.stderr
    assert float(seconds) < 30
