"""xquant.quantify_file against `xquant METHOD --format json`, and the per cents of fractions against
the command's atomic and oxide per cents."""

import json
import shutil

import numpy as np
import pytest

import xquant
from conftest import DETECTOR, REPOSITORY, command_failure, run_files, write_instruments

SAMPLE = REPOSITORY / "examples" / "sample.dat"
LINES = ["SI:K", "CR:K", "FE:K", "NI:K"]


@pytest.fixture
def sample_dir(tmp_path):
    for name in ("sample.dat", "Cond.dat", "spt.dat"):
        shutil.copy(REPOSITORY / "examples" / name, tmp_path / name)
    return tmp_path


@pytest.mark.parametrize("method, options, flags", [
    ("zafquant", {}, []),
    ("semiquant", {"oxides": True}, ["--oxides"]),
    ("semiquant", {"ratios": {"fe": 1.5, "Si": 2}}, ["--ratio", "FE=1.5,SI=2.0"]),
    ("microquant", {"spectrometer": "wds", "uncertainty": True}, ["--spectrometer", "wds", "--uncertainty"]),
    ("thinfilm", {"oxides": True, "uncertainty": True}, ["--oxides", "--uncertainty"]),
    ("zafquant", {"model": "xpp", "mac": "xraylib", "normalise": "none"},
     ["--model", "xpp", "--mac", "xraylib", "--normalise", "none"]),
])
def test_a_file_gives_the_commands_json(method, options, flags, sample_dir):
    path = sample_dir / "sample.dat"
    (expected,) = run_files([method, *flags, str(path)])
    result = xquant.quantify_file(method, path, **options)
    assert result.to_dict() == expected
    assert [e.symbol for e in result.elements] == ["SI", "CR", "FE", "NI"]
    assert result.file == str(path) and result.to_dict().get("method", method) == method
    fe = result["fe"]
    assert fe.weightPercent == fe.weight_percent == expected["elements"][2]["weightPercent"]
    with pytest.raises(AttributeError):
        fe.no_such_field


def test_kratios_and_other_instrument_files(sample_dir, tmp_path_factory):
    other = tmp_path_factory.mktemp("instruments")
    write_instruments(other, 25.0, 5.0, 35.0)
    kratios = sample_dir / "kratios.dat"
    kratios.write_text(SAMPLE.read_text().replace("312.40", "0.0120").replace("4410.20", "0.15000")
                       .replace("16890.70", "0.740000").replace("1220.30", "0.09000"))
    (expected,) = run_files(["zafquant", "--kratios", "--conditions", str(other / "Cond.dat"), str(kratios)])
    result = xquant.quantify_file("zafquant", kratios, kratios=True, conditions=other / "Cond.dat")
    assert result.to_dict() == expected and result.kRatioInput and result.totalWeightPercent > 0
    (expected,) = run_files(["semiquant", "--detector", str(other / "spt.dat"), str(sample_dir / "sample.dat")])
    assert xquant.quantify_file("semiquant", sample_dir / "sample.dat",
                                detector=str(other / "spt.dat")).to_dict() == expected


def test_a_file_that_cannot_be_quantified_raises_the_commands_message(sample_dir):
    (sample_dir / "Cond.dat").unlink()
    path = str(sample_dir / "sample.dat")
    # What the file holds is refused in the command's words; the options in the argument names.
    cases = [
        (("zafquant", path), {}, command_failure(["zafquant", path])),
        (("zafquant", str(sample_dir / "missing.dat")), {}, command_failure(["zafquant", str(sample_dir / "missing.dat")])),
        (("microquant", path), {}, 'microquant needs spectrometer="eds" or spectrometer="wds"'),
        (("semiquant", path), {"kratios": True}, "kratios is for zafquant and microquant only"),
        (("semiquant", path), {"ratios": {"QQ": 1}}, 'ratios: "QQ" is not an element symbol the programs know'),
        (("frobnicate", path), {}, 'unknown method "frobnicate" (zafquant, semiquant, microquant or thinfilm)'),
    ]
    for arguments, options, message in cases:
        with pytest.raises(xquant.AnalysisError) as raised:
            xquant.quantify_file(*arguments, **options)
        assert str(raised.value) == message


def test_per_cents_of_fractions_are_the_commands(sample_dir):
    # One pixel of the sample's intensities: fractions, atomic and oxide per cents as the command's.
    (expected,) = run_files(["semiquant", "--oxides", "--ratio", "FE=1.5", str(sample_dir / "sample.dat")])
    intensities = np.float32([[312.40, 4410.20, 16890.70, 1220.30]])
    fractions = xquant.quantify("semiquant", LINES, intensities, voltage_kv=20, takeoff_deg=40,
                                detector=DETECTOR)
    atomic = xquant.atomic_percent(LINES, fractions)
    oxide = xquant.oxide_percent(["SI", "CR", "FE", "NI"], fractions, ratios={"FE": 1.5})
    for i, element in enumerate(expected["elements"]):
        assert fractions[0, i] == np.float32(element["weightFraction"])
        assert atomic[0, i] == np.float32(element["atomicPercent"])
        assert oxide[0, i] == np.float32(element["oxidePercent"])


def test_per_cents_of_a_map_are_nan_where_the_fractions_are():
    fractions = np.float32([[0.25, 0.75], [np.nan, np.nan], [0, 0], [0.5, 0.5]])
    atomic = xquant.atomic_percent(["FE:K", "NI:K"], fractions)
    oxide = xquant.oxide_percent(["FE:K", "NI:K"], fractions.astype(np.float64))
    assert atomic.dtype == oxide.dtype == np.float32 and atomic.shape == fractions.shape
    assert np.isnan(atomic[1:3]).all() and np.isnan(oxide[1:3]).all()
    assert np.isclose(atomic[[0, 3]].sum(-1), 100).all() and np.isclose(oxide[[0, 3]].sum(-1), 100).all()
    with pytest.raises(xquant.AnalysisError, match="is not listed"):
        xquant.oxide_percent(["FE:K", "NI:K"], fractions, ratios={"CU": 1})
    with pytest.raises(xquant.AnalysisError, match="negative"):
        xquant.oxide_percent(["FE:K", "NI:K"], fractions, ratios={"FE": -1})


@pytest.mark.parametrize("method, options, flags", [
    ("semiquant", {"lines": ["FE:K", "NI:K", "CR:K"]}, ["--lines", "FE:K,NI:K,CR:K"]),
    ("microquant", {"elements": "FE,NI", "spectrometer": "eds", "refine": False},
     ["--elements", "FE,NI", "--spectrometer", "eds", "--no-refine"]),
    ("thinfilm", {"lines": ["FE:K", "NI:K"], "resolution_ev": 140, "uncertainty": True},
     ["--lines", "FE:K,NI:K", "--resolution", "140.0", "--uncertainty"]),
])
def test_a_spectrum_file_gives_the_commands_json(method, options, flags):
    spectrum = REPOSITORY / "examples" / "steel.msa"
    if not spectrum.exists():
        pytest.skip("no example spectrum")
    (expected,) = run_files([method, *flags, str(spectrum)])
    assert xquant.quantify_file(method, spectrum, **options).to_dict() == expected
