"""xquant.read_emsa and xquant.extract: EMSA files read as the spectrum reader reads them, net line
intensities by the filter fit for spectra of any shape and count type, on HyperSpy's example spectra."""

import warnings

import numpy as np
import pytest

import xquant
from conftest import same_bits

hs = pytest.importorskip("hyperspy.api")

EMSA = """#FORMAT      : EMSA/MAS Spectral Data File
#VERSION     : 1.0
#TITLE       : steel, spot 3
#NPOINTS     : 4
#NCOLUMNS    : 1
#XUNITS      : keV
#YUNITS      : counts
#DATATYPE    : Y
#XPERCHAN    : 0.01
#OFFSET      : -0.2
#BEAMKV   -kV: 20
#ELEVANGLE-dg: 35
#FWHMMNKA -eV: 129.5
#TBEWIND  -cm: 8e-4
#SPECTRUM    : Spectral Data Starts Here
1, 2, 3, 4
#ENDOFDATA   :
"""


def tem_spectrum():
    """HyperSpy's FePt spectrum at 200 kV, its calibration in eV."""
    signal = hs.datasets.example_signals.EDS_TEM_Spectrum()
    axis = signal.axes_manager.signal_axes[0]
    calibration = dict(offset_ev=axis.offset * 1000, gain_ev=axis.scale * 1000,
                       fwhm_mnka_ev=signal.metadata.Acquisition_instrument.TEM.Detector.EDS.energy_resolution_MnKa)
    return signal, calibration


def test_an_emsa_file_is_read_with_energies_in_ev(tmp_path):
    path = tmp_path / "steel.msa"
    path.write_text(EMSA)
    spectrum = xquant.read_emsa(path)
    assert spectrum.title == "steel, spot 3"
    assert spectrum.counts.tolist() == [1, 2, 3, 4] and spectrum.counts.dtype == np.float64
    assert (spectrum.offset_ev, spectrum.gain_ev) == (-200, 10)  # keV in the file
    assert spectrum.energies_ev.tolist() == [-200, -190, -180, -170]
    assert (spectrum.beam_kv, spectrum.takeoff_deg, spectrum.fwhm_mnka_ev, spectrum.window_cm) == (20, 35, 129.5, 8e-4)
    assert spectrum.tilt_deg is None and spectrum.live_time_s is None
    assert spectrum.keywords["BEAMKV"] == "20"


def test_every_header_value_the_reader_keeps_is_a_field(tmp_path):
    path = tmp_path / "detector.msa"
    path.write_text(EMSA.replace("#SPECTRUM", """#PROBECUR -nA: 2.5
#LIVETIME  -s: 50
#REALTIME  -s: 61
#XTILTSTGE-dg: 5
#YTILTSTGE-dg: -3
#AZIMANGLE-dg: 45
#SOLIDANGLE-sR: 0.012
#EDSDET      : SIUTW
#TAUWIND  -cm: 1e-6
#TDEADLYR -cm: 1e-5
#TACTLYR  -cm: 0.045
#TALWIND  -cm: 3e-6
#TPYWIND  -cm: 3e-5
#TBNWIND  -cm: 4e-5
#TDIWIND  -cm: 5e-5
#THCWIND  -cm: 6e-5
#SPECTRUM""", 1))
    spectrum = xquant.read_emsa(path)
    assert (spectrum.probe_current_na, spectrum.live_time_s, spectrum.real_time_s) == (2.5, 50, 61)
    assert (spectrum.tilt_deg, spectrum.y_tilt_deg, spectrum.azimuth_deg, spectrum.solid_angle_sr) == (5, -3, 45, 0.012)
    assert spectrum.detector_type == "SIUTW"
    assert (spectrum.window_cm, spectrum.gold_cm, spectrum.dead_layer_cm, spectrum.crystal_cm) == (8e-4, 1e-6, 1e-5, 0.045)
    assert (spectrum.aluminium_window_cm, spectrum.polymer_window_cm, spectrum.boron_nitride_window_cm,
            spectrum.diamond_window_cm, spectrum.hydrocarbon_window_cm) == (3e-6, 3e-5, 4e-5, 5e-5, 6e-5)


def test_a_long_text_is_cut_in_messages():
    with pytest.raises(xquant.AnalysisError) as raised:
        xquant.quantify("semiquant", ["FE" * 300 + ":K"], np.ones(1), voltage_kv=20, takeoff_deg=40)
    assert "(602 characters)" in str(raised.value) and len(str(raised.value)) < 200
    with pytest.raises(xquant.AnalysisError) as raised:
        xquant.quantify_spectrum_image(np.ones((1, 4)), standards={"FE" * 300: "fe.msa"}, calibration={})
    assert "(600 characters)" in str(raised.value) and len(str(raised.value)) < 200


@pytest.mark.parametrize("change, message", [
    (("#NPOINTS     : 4", "#NPOINTS     : 5"), "NPOINTS"),
    (("#XPERCHAN    : 0.01", "#XPERCHAN    : 0"), "XPERCHAN"),
    (("1, 2, 3, 4", "1, -2, 3, 4"), "line 16"),
])
def test_a_malformed_file_raises_the_readers_message(change, message, tmp_path):
    path = tmp_path / "bad.msa"
    path.write_text(EMSA.replace(*change))
    with pytest.raises(xquant.AnalysisError, match=message) as raised:
        xquant.read_emsa(path)
    assert str(path) in str(raised.value)
    with pytest.raises(xquant.AnalysisError, match="missing.msa"):
        xquant.read_emsa(tmp_path / "missing.msa")


def test_net_counts_of_the_tem_spectrum_by_any_route(tmp_path):
    signal, calibration = tem_spectrum()
    lines = ["FE:K", "PT:L"]
    single = xquant.extract(signal.data, lines=lines, beam_kv=200, **calibration)
    intensities, sigmas = single
    assert intensities.shape == sigmas.shape == (2,) and intensities.dtype == np.float32
    # Fe Ka close to the window sum less its background, within a few of its sigmas.
    windows = signal.estimate_background_windows(xray_lines=["Fe_Ka"])
    window_sum = signal.get_lines_intensity(["Fe_Ka"], background_windows=windows)[0].data[0]
    assert abs(intensities[0] - window_sum) < 3 * sigmas[0] and 0 < sigmas[0] < 0.05 * intensities[0]
    # The same counts as float32, float64 and uint16, and through an EMSA file.
    for counts in (signal.data.astype(np.float32), signal.data.astype(np.float64), signal.data.astype(np.uint16),
                   signal.data.astype(">u4")):
        assert all(same_bits(a, b) for a, b in zip(xquant.extract(counts, lines=lines, **calibration), single))
    header = (EMSA.split("#SPECTRUM")[0].replace("#NPOINTS     : 4", f"#NPOINTS     : {signal.data.size}")
              .replace("#BEAMKV   -kV: 20", "#BEAMKV   -kV: 200")
              .replace("#XUNITS      : keV", "#XUNITS      : eV")
              .replace("#XPERCHAN    : 0.01", f"#XPERCHAN    : {calibration['gain_ev']!r}")
              .replace("#OFFSET      : -0.2", f"#OFFSET      : {calibration['offset_ev']!r}")
              .replace("#FWHMMNKA -eV: 129.5", f"#FWHMMNKA -eV: {calibration['fwhm_mnka_ev']!r}"))
    (tmp_path / "fept.msa").write_text(header + "#SPECTRUM    :\n" + "\n".join(map(str, signal.data)) + "\n")
    from_file = xquant.extract(xquant.read_emsa(tmp_path / "fept.msa"), lines=lines)
    assert all(same_bits(a, b) for a, b in zip(from_file, single))


def test_a_spectrum_image_is_fitted_spectrum_by_spectrum():
    signal, calibration = tem_spectrum()
    counts = np.random.default_rng(2).poisson(signal.data * np.linspace(0.5, 2, 12)[:, None]).astype(np.uint32)
    image = counts.reshape(3, 4, -1)
    fitted = xquant.extract(image, lines=["FE:K", "PT:L"], threads=1, **calibration)
    assert fitted.intensities.shape == (3, 4, 2)
    assert same_bits(xquant.extract(image, lines=["FE:K", "PT:L"], threads=5, **calibration).intensities,
                     fitted.intensities)
    assert same_bits(xquant.extract(image[:, ::-1].copy()[:, ::-1], lines=["FE:K", "PT:L"], **calibration).sigmas,
                     fitted.sigmas)
    # Brighter pixels, more counts; a spectrum with a negative count has none.
    assert (np.diff(fitted.intensities.reshape(12, 2)[:, 1]) > 0).sum() >= 9
    bad = image.astype(np.float32)
    bad[1, 1, 7] = -1
    bad[2, 0, 9] = np.nan
    got = xquant.extract(bad, lines=["FE:K", "PT:L"], **calibration).intensities
    assert np.isnan(got[1, 1]).all() and np.isnan(got[2, 0]).all() and np.isfinite(got[0]).all()


def test_families_the_spectrum_cannot_show_are_named_in_warnings():
    signal, calibration = tem_spectrum()
    with warnings.catch_warnings(record=True) as caught:
        warnings.simplefilter("always")
        xquant.extract(signal.data, lines=["FE:K", "PT:L"], beam_kv=10, **calibration)
    assert [str(w.message).split(":")[0] for w in caught] == ["PT L is not excited"]
    assert all(w.category is UserWarning for w in caught)


@pytest.mark.parametrize("call, message", [
    (dict(lines=[]), "no lines given"),
    (dict(lines=["FE"]), "a line is SYMBOL:LINE"),
    (dict(lines=["XX:K"]), '"XX" is not an element symbol'),
    (dict(lines=["FE:Q"]), "is not a line family"),
    (dict(gain_ev=0), "gain_ev must be a channel width above 0"),
    (dict(fwhm_mnka_ev=float("nan")), "fwhm_mnka_ev must be a resolution above 0"),
    (dict(offset_ev=None), "extract needs offset_ev"),
    (dict(spectra=np.ones((3, 0))), "must end in the channels"),
    (dict(spectra=np.array(["a"])), "spectra must hold real numbers"),
])
def test_wrong_input_raises_analysis_error(call, message):
    arguments = dict(spectra=np.ones(500), offset_ev=0, gain_ev=10, fwhm_mnka_ev=130, lines=["FE:K"])
    arguments.update(call)
    with pytest.raises(xquant.AnalysisError, match=message):
        xquant.extract(arguments.pop("spectra"), **arguments)


@pytest.mark.parametrize("refine", [True, False])
@pytest.mark.parametrize("dtype", [np.uint16, np.float32, np.float64])
def test_a_spectrum_image_gives_the_extract_commands_intensities_bit_for_bit(dtype, refine, tmp_path):
    import subprocess

    from conftest import xquant_program

    signal, calibration = tem_spectrum()
    cube = np.random.default_rng(4).poisson(signal.data * np.linspace(0.3, 3, 15)[:, None]).reshape(5, 3, -1)
    cube = cube.astype(dtype)
    if dtype != np.uint16:
        cube[2, 1, 30] = -1
    np.save(tmp_path / "cube.npy", cube)
    command = [xquant_program(), "extract", "--lines", "FE:K,PT:L", "--offset", repr(calibration["offset_ev"]),
               "--gain", repr(calibration["gain_ev"]), "--resolution", repr(calibration["fwhm_mnka_ev"]),
               "--beam-kv", "200", *([] if refine else ["--no-refine"]),
               str(tmp_path / "cube.npy"), str(tmp_path / "intensities.npy")]
    subprocess.run(command, check=True, capture_output=True)
    fitted = xquant.extract(cube, lines=["FE:K", "PT:L"], beam_kv=200, refine=refine, **calibration)
    assert same_bits(fitted.intensities, np.load(tmp_path / "intensities.npy"))
    # Without refinement the calibration given is kept; a refined one stays within its bounds.
    if not refine:
        assert fitted.calibration == calibration
    assert abs(fitted.calibration["offset_ev"] - calibration["offset_ev"]) <= 5
    assert abs(fitted.calibration["gain_ev"] / calibration["gain_ev"] - 1) <= 0.002


def test_a_family_beyond_the_spectrum_gets_0_and_leaves_the_others_in_place():
    signal, calibration = tem_spectrum()
    with warnings.catch_warnings():
        warnings.simplefilter("ignore")
        # Naming U fits its families that lie in the spectrum as well (U L, U M), in both.
        alone = xquant.extract(signal.data, lines=["FE:K", "PT:L", "U:L"], refine=False, **calibration)
        beside = xquant.extract(signal.data, lines=["FE:K", "U:K", "PT:L", "U:L"], refine=False, **calibration)
    assert beside.intensities[1] == 0 and beside.sigmas[1] == 0
    assert same_bits(beside.intensities[[0, 2, 3]], alone.intensities)
