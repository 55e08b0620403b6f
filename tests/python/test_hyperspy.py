"""xquant.hyperspy.quantify_signal on HyperSpy's example EDS spectra (SEM and TEM) and on spectrum
images made of them: the fractions of xquant.quantify for the signal's line intensities and metadata."""

import sys

import numpy as np
import pytest

import xquant
import xquant.hyperspy
from conftest import DETECTOR, same_bits

hs = pytest.importorskip("hyperspy.api")


def sem_spectrum():
    return hs.datasets.example_signals.EDS_SEM_Spectrum()


def tem_spectrum():
    return hs.datasets.example_signals.EDS_TEM_Spectrum()


def spectrum_image(spectrum):
    """A 2 x 3 spectrum image of the spectrum at six intensities (counts scaled, not rounded)."""
    rows = [hs.stack([spectrum * (1 + row + 0.5 * column) for column in range(3)]) for row in range(2)]
    return hs.stack(rows)


def expected_fractions(signal, method, xray_lines=None, **options):
    intensities = signal.get_lines_intensity(xray_lines=xray_lines)
    lines = [xquant.hyperspy.line_of_xray_line(i.metadata.Sample.xray_lines[0]) for i in intensities]
    data = np.stack([i.data for i in intensities], axis=-1)
    return xquant.quantify(method, lines, data, **options)


def test_hyperspy_is_imported_only_when_a_signal_is_quantified():
    import subprocess

    code = "import sys, xquant, xquant.hyperspy, xquant.dask; print('hyperspy' in sys.modules, 'dask' in sys.modules)"
    done = subprocess.run([sys.executable, "-c", code], capture_output=True, text=True, check=True)
    assert done.stdout.split() == ["False", "False"]


@pytest.mark.parametrize("method, options, lines", [
    ("zafquant", {"detector": DETECTOR}, ["Al_Ka", "Cu_La", "Mn_La", "Zr_La"]),
    ("semiquant", {"detector": DETECTOR}, ["Al_Ka", "Cu_La", "Mn_La", "Zr_La"]),
    ("microquant", {"spectrometer": "eds"}, ["Al_Ka", "Mn_Ka", "Cu_Ka"]),
])
def test_sem_spectrum_and_spectrum_image(method, options, lines):
    spectrum = sem_spectrum()
    # The metadata: 10 kV, elevation 37 degrees, tilt 0.
    conditions = dict(voltage_kv=10.0, takeoff_deg=37.0, tilt_deg=0.0)
    for signal, shape in [(spectrum, (1,)), (spectrum_image(spectrum), (2, 3)),
                          (spectrum_image(spectrum).as_lazy(), (2, 3))]:
        maps = xquant.hyperspy.quantify_signal(signal, method, xray_lines=lines, **options)
        expected = expected_fractions(signal, method, lines, **conditions, **options)
        assert len(maps) == len(lines)
        for i, (fraction, xray_line) in enumerate(zip(maps, lines)):
            element = xray_line.split("_")[0]
            assert fraction.metadata.General.title == "weight fraction of " + element
            assert fraction.metadata.Sample.xray_lines == [xray_line]
            assert fraction.metadata.Sample.elements == [element]
            assert fraction.data.shape == shape and not fraction._lazy
            assert same_bits(fraction.data, np.ascontiguousarray(expected[..., i]))
        total = sum(m.data for m in maps)
        assert np.isfinite(total).all()
        if method == "semiquant":
            assert np.isclose(total, 1).all()


def test_lines_from_the_metadata_and_conditions_given_over_it():
    spectrum = sem_spectrum()
    spectrum.set_elements(["Al", "Cu", "Mn", "Zr"])
    spectrum.set_lines(["Al_Ka", "Cu_Ka", "Mn_Ka", "Zr_La"])  # K lines of Cu and Mn at 10 kV, as set
    maps = xquant.hyperspy.quantify_signal(spectrum, "zafquant", detector=DETECTOR, voltage_kv=20.0,
                                           takeoff_deg=40.0)
    assert [m.metadata.Sample.xray_lines[0] for m in maps] == ["Al_Ka", "Cu_Ka", "Mn_Ka", "Zr_La"]
    expected = expected_fractions(spectrum, "zafquant", voltage_kv=20.0, takeoff_deg=40.0, tilt_deg=0.0,
                                  detector=DETECTOR)
    assert same_bits(np.stack([m.data for m in maps], axis=-1), expected)


def test_tem_spectrum_by_the_thin_film_method():
    spectrum = tem_spectrum()  # FePt at 200 kV, elevation 22 degrees: Fe_Ka and Pt_La
    maps = xquant.hyperspy.quantify_signal(spectrum, "thinfilm", detector=DETECTOR)
    assert [m.metadata.General.title for m in maps] == ["weight fraction of Fe", "weight fraction of Pt"]
    expected = expected_fractions(spectrum, "thinfilm", voltage_kv=200.0, takeoff_deg=22.0, detector=DETECTOR)
    assert same_bits(np.stack([m.data for m in maps], axis=-1), expected)
    assert 0 < maps[0].data[0] < maps[1].data[0] and np.isclose(maps[0].data + maps[1].data, 1).all()
    # Intensities worked out beforehand, with a background taken off, are taken as they are.
    windows = spectrum.estimate_background_windows()
    intensities = spectrum.get_lines_intensity(background_windows=windows)
    given = xquant.hyperspy.quantify_signal(spectrum, "thinfilm", intensities=intensities, detector=DETECTOR)
    assert same_bits(np.stack([m.data for m in given], axis=-1),
                     xquant.quantify("thinfilm", ["FE:K", "PT:L"], np.stack([i.data for i in intensities], -1),
                                     voltage_kv=200.0, takeoff_deg=22.0, detector=DETECTOR))


def test_signals_that_cannot_be_quantified():
    spectrum = tem_spectrum()
    del spectrum.metadata.Acquisition_instrument.TEM.beam_energy
    with pytest.raises(xquant.AnalysisError, match="beam_energy; give voltage_kv"):
        xquant.hyperspy.quantify_signal(spectrum, "thinfilm", detector=DETECTOR)
    bare = hs.signals.EDSSEMSpectrum(np.ones(100))
    with pytest.raises(xquant.AnalysisError, match="give xray_lines"):
        xquant.hyperspy.quantify_signal(bare, "semiquant", detector=DETECTOR)
    with pytest.raises(xquant.AnalysisError, match="needs the detector layers"):
        xquant.hyperspy.quantify_signal(tem_spectrum(), "thinfilm")
    with pytest.raises(xquant.AnalysisError, match="HyperSpy EDS signal"):
        xquant.hyperspy.quantify_signal(np.ones(10), "thinfilm", detector=DETECTOR)
    with pytest.raises(xquant.AnalysisError, match="not an X-ray line"):
        xquant.hyperspy.line_of_xray_line("Fe")


def test_intensities_by_the_filter_fit():
    spectrum = tem_spectrum()
    maps = xquant.hyperspy.quantify_signal(spectrum, "thinfilm", fit=True, detector=DETECTOR)
    axis = spectrum.axes_manager.signal_axes[0]
    fitted = xquant.extract(spectrum.data, offset_ev=axis.offset * 1000, gain_ev=axis.scale * 1000,
                            fwhm_mnka_ev=spectrum.metadata.Acquisition_instrument.TEM.Detector.EDS.energy_resolution_MnKa,
                            lines=["FE:K", "PT:L"])
    expected = xquant.quantify("thinfilm", ["FE:K", "PT:L"], fitted.intensities, voltage_kv=200, takeoff_deg=22,
                               detector=DETECTOR)
    assert same_bits(np.concatenate([m.data for m in maps]), expected)
    image = spectrum_image(sem_spectrum())
    lines = ["Al_Ka", "Cu_La", "Mn_La", "Zr_La"]
    maps = xquant.hyperspy.quantify_signal(image, "semiquant", xray_lines=lines, fit=True, detector=DETECTOR)
    assert maps[0].data.shape == (2, 3) and np.isclose(sum(m.data for m in maps), 1).all()
    # Spectra scaled by a factor: the same fractions but for rounding.
    assert np.allclose(maps[1].data, maps[1].data[0, 0], rtol=1e-5)
