"""The standardless analysis from Python: the command's result to the bit, whether the spectrum is a
file, a Spectrum or counts with their header; HyperSpy signals of one spectrum."""
import json
import os
import subprocess

import numpy as np
import pytest

import xquant
from conftest import xquant_program

EXAMPLES = os.path.join(os.path.dirname(__file__), "..", "..", "docs", "standards-example")
GLASS = os.path.join(EXAMPLES, "glass_1.msa")
# The detector's keywords: read from the file by the command, carried by a Spectrum in Python.
DETECTOR_KEYWORDS = """#EDSDET      : SIBEW
#TBEWIND  -cm: 8e-4
#TAUWIND  -cm: 1e-6
#TDEADLYR -cm: 1e-5
#TACTLYR  -cm: 0.045
#AZIMANGLE-dg: 45
"""


def glass_with_detector(directory):
    path = os.path.join(directory, "glass_detector.msa")
    with open(GLASS) as original:
        text = original.read()
    with open(path, "w") as spectrum:
        spectrum.write(text.replace("#SPECTRUM", DETECTOR_KEYWORDS + "#SPECTRUM", 1))
    return path


def command_result(path, arguments):
    done = subprocess.run([xquant_program(), "quantify", "--model", "xpp", *arguments, "--format", "json", path],
                          capture_output=True, text=True, check=True)
    (result,) = json.loads(done.stdout)
    return result


@pytest.mark.parametrize("options, arguments, with_detector", [
    (dict(detector_model="polymer-si-grid", oxides=True), ["--detector-model", "polymer-si-grid", "--oxides"], False),
    (dict(elements=["SI", "CA", "FE", "MG", "AL"], strip=["O"], mac="xraylib"),
     ["--elements", "SI,CA,FE,MG,AL", "--strip", "O", "--mac", "xraylib"], False),
    (dict(elements=["MG", "AL", "SI", "CA", "FE"], ratios={"FE": 1.5}, takeoff_deg=40.0, resolution_ev=131.0),
     ["--elements", "MG,AL,SI,CA,FE", "--ratio", "FE=1.5", "--take-off", "40", "--resolution", "131"], True),
])
def test_a_file_a_spectrum_and_counts_give_the_command_s_result(options, arguments, with_detector, tmp_path):
    path = glass_with_detector(str(tmp_path)) if with_detector else GLASS
    expected = command_result(path, arguments)
    spectrum = xquant.read_emsa(path)
    header = {name: value for name, value in vars(spectrum).items() if name not in ("counts", "title")}
    for given, calibration, label in [(path, None, path), (spectrum, None, spectrum.title),
                                      (spectrum.counts, header, "the spectrum")]:
        result = xquant.quantify_spectrum(given, calibration=calibration, **options)
        assert result.to_dict() == dict(expected, file=label)
    # The detector of the file's keywords; the raw total from the dose and the file's solid angle.
    assert ("keywords" in " ".join(expected["notes"])) == with_detector
    assert "analyticalTotalPercent" in expected


def test_quantify_standardless_is_the_result_as_a_dict():
    result = xquant.quantify_spectrum(GLASS, detector_model="windowless", elements=["SI", "FE"])
    assert xquant.quantify_standardless(GLASS, detector_model="windowless", elements=["SI", "FE"]) == result.to_dict()


def test_the_result_carries_the_error_band_notes_and_warnings():
    result = xquant.quantify_spectrum(GLASS, detector_model="polymer-si-grid", oxides=True,
                                      elements=["MG", "AL", "SI", "CA", "FE"])
    assert result.standardless and result.normalised and result.detector == "polymer-si-grid"
    assert [e.symbol for e in result.elements][-1] == "O"
    assert abs(sum(e.weight_fraction for e in result.elements) - 1) < 1e-5
    for element in result.elements:
        if element.origin == "measured":
            assert element.error_band > 0
            assert element.weight_fraction_band == pytest.approx(element.error_band * element.weight_fraction,
                                                                 rel=1e-6)
    assert any("polymer-si-grid" in note for note in result.notes)
    assert any("oxygen by stoichiometry" in note for note in result.notes)
    assert result.warnings == []


@pytest.mark.parametrize("call, message", [
    (dict(detector_model="no-such-detector"), "neither a built-in detector"),
    (dict(normalise=100), "normalise and dose_from_counts are for quantify with standards"),
    (dict(dose_from_counts=True), "normalise and dose_from_counts are for quantify with standards"),
    (dict(elements=["XX"]), "\"XX\" is no element"),
    (dict(standards={"FE": GLASS}, detector_model="windowless"), "detector_model and elements are for"),
    (dict(calibration={"offset_ev": -25, "gain_ev": 0}), "gain_ev must be a channel width above 0"),
    (dict(calibration={"offset_ev": -25, "gain_ev": 10, "beam_kv": -15}), "beam_kv must be above 0"),
    (dict(calibration={"offset_ev": -25, "gain_ev": 10, "solid_angle_sr": -1}), "solid_angle_sr must not be negative"),
    (dict(calibration={"offset_ev": -25, "gain_ev": 10, "beam_kev": 15}), "unknown: beam_kev"),
    (dict(calibration={"offset_ev": -25, "gain_ev": 10, "fwhm_mnka_ev": 128, "takeoff_deg": 35}), "BEAMKV"),
])
def test_refusals_name_what_is_wrong(call, message):
    spectrum = GLASS if "calibration" not in call else xquant.read_emsa(GLASS).counts
    with pytest.raises(xquant.AnalysisError, match=message):
        xquant.quantify_spectrum(spectrum, **call)


def glass_signal(hs):
    spectrum = xquant.read_emsa(GLASS)
    signal = hs.signals.EDSSEMSpectrum(spectrum.counts)
    axis = signal.axes_manager.signal_axes[0]
    axis.offset, axis.scale, axis.units = spectrum.offset_ev / 1000, spectrum.gain_ev / 1000, "keV"
    signal.set_microscope_parameters(beam_energy=15, live_time=60, elevation_angle=35, energy_resolution_MnKa=128)
    return signal, spectrum


def test_a_hyperspy_spectrum_without_standards():
    hs = pytest.importorskip("hyperspy.api")
    signal, spectrum = glass_signal(hs)
    options = dict(detector_model="polymer-si-grid", oxides=True, elements=["MG", "AL", "SI", "CA", "FE"])
    expected = xquant.quantify_spectrum(spectrum.counts, **options,
                                        calibration=dict(offset_ev=spectrum.offset_ev, gain_ev=spectrum.gain_ev,
                                                         beam_kv=15, live_time_s=60, takeoff_deg=35,
                                                         fwhm_mnka_ev=128, azimuth_deg=0, tilt_deg=0))
    for given in (signal, signal.as_lazy()):
        maps = xquant.hyperspy.quantify(given, **options)
        assert maps.elements == [e.symbol for e in expected.elements]
        for fraction, sigma, element in zip(maps, maps.sigmas, expected.elements):
            assert fraction.data.dtype == np.float32 and fraction.data.size == 1
            assert fraction.data.item() == np.float32(element.weight_fraction)
            assert sigma.data.item() == np.float32(element.weight_fraction_sigma)
            assert fraction.metadata.General.title == "weight fraction of " + element.symbol
        assert maps.result.to_dict() == dict(expected.to_dict(), file=maps.result.file)
        assert np.isnan(maps.analytical_total.data)  # no probe current, so no dose
    image = hs.stack([signal, signal])
    with pytest.raises(xquant.AnalysisError, match="takes a signal of one spectrum"):
        xquant.hyperspy.quantify(image, detector_model="polymer-si-grid")
