"""xquant.quantify_file against `xquant METHOD --format json`, and the per cents of fractions against
the command's atomic and oxide per cents."""

import json
import shutil
import subprocess

import numpy as np
import pytest

import xquant
from conftest import DETECTOR, REPOSITORY, command_failure, run_files, write_instruments, xquant_program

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


STEEL = REPOSITORY / "examples" / "steel.msa"
GLASS = REPOSITORY / "docs" / "standards-example" / "glass_1.msa"


def command_refusal(arguments):
    """The refusal of a failing xquant command without the program prefix: a file's reason (after
    the notes on the file, before the count of files not quantified), else its first line."""
    done = subprocess.run([xquant_program(), *arguments], capture_output=True, text=True)
    assert done.returncode != 0
    lines = done.stderr.splitlines()
    line = lines[-2] if lines[-1].endswith("files could not be quantified") else lines[0]
    return line.removeprefix("xquant: ")


@pytest.fixture
def fixtures(tmp_path):
    """The example files, a k-ratio file, and the example glass with its stage tilt written in."""
    for name in ("sample.dat", "Cond.dat", "spt.dat", "steel.msa"):
        shutil.copy(REPOSITORY / "examples" / name, tmp_path / name)
    (tmp_path / "kratios.dat").write_text(
        SAMPLE.read_text().replace("312.40", "0.0120").replace("4410.20", "0.15000")
        .replace("16890.70", "0.740000").replace("1220.30", "0.09000"))
    (tmp_path / "glass.msa").write_text(GLASS.read_text().replace("#SPECTRUM", "#XTILTSTGE   : 0\n#SPECTRUM"))
    (tmp_path / "tilted").mkdir()
    write_instruments(tmp_path / "tilted", 20.0, 10.0, 40.0)
    return tmp_path


# (method, file, quantify_file's options, the command's flags): every method on a spectrum, and
# zafquant's XPP model on a measurement file and on spectra; files and folders named by fixture.
ROUTES = [
    ("zafquant", "sample.dat", {"model": "legacy"}, ["--model", "legacy"]),
    ("zafquant", "sample.dat", {"model": "XPP", "by_difference": "mo", "normalise": "98.5", "ratios": {"FE": 1.5}},
     ["--model", "XPP", "--by-difference", "mo", "--normalise", "98.5", "--ratio", "FE=1.5"]),
    ("zafquant", "kratios.dat", {"model": "xpp", "kratios": True, "mac": "xraylib", "oxides": True},
     ["--model", "xpp", "--kratios", "--mac", "xraylib", "--oxides"]),
    ("zafquant", "steel.msa", {"lines": ["FE:K", "CR:K", "NI:K", "MO:L"]}, ["--lines", "FE:K,CR:K,NI:K,MO:L"]),
    ("semiquant", "steel.msa", {"elements": "FE,CR,NI,MO", "oxides": True, "ratios": {"FE": 1.5}},
     ["--elements", "FE,CR,NI,MO", "--oxides", "--ratio", "FE=1.5"]),
    ("microquant", "steel.msa", {"elements": ["FE", "CR", "NI"], "spectrometer": "wds", "refine": False},
     ["--elements", "FE,CR,NI", "--spectrometer", "wds", "--no-refine"]),
    ("microquant", "steel.msa", {"lines": "FE:K,NI:K", "spectrometer": "E", "uncertainty": True,
                                 "conditions": "Cond.dat"},
     ["--lines", "FE:K,NI:K", "--spectrometer", "E", "--uncertainty", "--conditions", "Cond.dat"]),
    ("thinfilm", "steel.msa", {"lines": ["FE:K", "NI:K"], "resolution_ev": 140, "uncertainty": True,
                               "detector": "spt.dat"},
     ["--lines", "FE:K,NI:K", "--resolution", "140", "--uncertainty", "--detector", "spt.dat"]),
    ("zafquant", "steel.msa", {"model": "xpp", "elements": "FE,CR,NI,MO", "resolution_ev": 129.5},
     ["--model", "xpp", "--elements", "FE,CR,NI,MO", "--resolution", "129.5"]),
    ("zafquant", "glass.msa", {"model": "xpp", "lines": ["SI:K", "MG:K", "CA:K", "AL:K", "FE:K"], "oxides": True,
                               "normalise": "none", "detector": "spt.dat"},
     ["--model", "xpp", "--lines", "SI:K,MG:K,CA:K,AL:K,FE:K", "--oxides", "--normalise", "none",
      "--detector", "spt.dat"]),
]


def _in(directory, options):
    """The options with the fixtures' file names made paths in `directory`."""
    return {key: str(directory / value) if key in ("conditions", "detector") else value
            for key, value in options.items()}


def _flags_in(directory, flags):
    return [str(directory / flag) if i and flags[i - 1] in ("--conditions", "--detector") else flag
            for i, flag in enumerate(flags)]


@pytest.mark.parametrize("method, name, options, flags", ROUTES)
def test_every_form_gives_the_commands_json(method, name, options, flags, fixtures):
    path = fixtures / name
    done = subprocess.run([xquant_program(), method, *_flags_in(fixtures, flags), "--format", "json", str(path)],
                          capture_output=True, text=True, check=True)
    (expected,) = json.loads(done.stdout)
    result = xquant.quantify_file(method, path, **_in(fixtures, options))
    # The same fields and the same numbers to the last bit, as the JSON holds them.
    assert result.to_dict() == expected
    assert [e.symbol for e in result.elements] == [e["symbol"] for e in expected["elements"]]
    # The command's notes on the file (a spectrum's fit), without its prefix.
    assert result.preparation_notes == [line.removeprefix(f"xquant: {path}: ") for line in done.stderr.splitlines()]
    assert "preparation_notes" not in result.to_dict()


# (method, file, quantify_file's options, the command's flags): refused in the command's words.
REFUSALS = [
    # spectra
    ("semiquant", "steel.msa", {"lines": ["FE:K"], "kratios": True}, ["--lines", "FE:K", "--kratios"]),
    ("semiquant", "steel.msa", {"lines": ["FE:K"], "elements": "FE"}, ["--lines", "FE:K", "--elements", "FE"]),
    ("semiquant", "steel.msa", {"lines": []}, ["--lines", ""]),
    ("semiquant", "steel.msa", {"lines": ["FE:Q"]}, ["--lines", "FE:Q"]),
    ("semiquant", "steel.msa", {"elements": "FE", "spectrometer": "wds"}, ["--elements", "FE", "--spectrometer", "wds"]),
    ("microquant", "steel.msa", {"elements": "FE"}, ["--elements", "FE"]),
    ("microquant", "steel.msa", {"elements": "FE", "spectrometer": "x"}, ["--elements", "FE", "--spectrometer", "x"]),
    ("microquant", "steel.msa", {"elements": "FE", "spectrometer": "eds", "detector": "spt.dat"},
     ["--elements", "FE", "--spectrometer", "eds", "--detector", "spt.dat"]),
    ("semiquant", "steel.msa", {"elements": "FE", "mac": "xraylib"}, ["--elements", "FE", "--mac", "xraylib"]),
    ("semiquant", "steel.msa", {"elements": "FE", "model": "zaf"}, ["--elements", "FE", "--model", "zaf"]),
    ("semiquant", "steel.msa", {"elements": "FE", "resolution_ev": -5}, ["--elements", "FE", "--resolution", "-5"]),
    ("semiquant", "steel.msa", {"elements": "FE", "ratios": {"QQ": 1}}, ["--elements", "FE", "--ratio", "QQ=1"]),
    ("semiquant", "steel.msa", {"elements": "FE", "ratios": {"FE": -1}}, ["--elements", "FE", "--ratio", "FE=-1"]),
    ("semiquant", "steel.msa", {"elements": "FE", "ratios": {"FE": float("inf")}},
     ["--elements", "FE", "--ratio", "FE=inf"]),
    ("semiquant", "missing.msa", {"elements": "FE"}, ["--elements", "FE"]),
    # refused after the notes on the spectrum's fit: the reason, not the first note
    ("semiquant", "steel.msa", {"elements": "FE", "conditions": "tilted/Cond.dat"},
     ["--elements", "FE", "--conditions", "tilted/Cond.dat"]),
    ("zafquant", GLASS, {"model": "xpp", "elements": "SI,FE"}, ["--model", "xpp", "--elements", "SI,FE"]),
    # the XPP model
    ("zafquant", "sample.dat", {"model": "xpp", "spectrometer": "eds"}, ["--model", "xpp", "--spectrometer", "eds"]),
    ("zafquant", "sample.dat", {"model": "xpp", "uncertainty": True}, ["--model", "xpp", "--uncertainty"]),
    ("zafquant", "sample.dat", {"model": "xpp", "resolution_ev": 130}, ["--model", "xpp", "--resolution", "130"]),
    ("zafquant", "sample.dat", {"model": "xpp", "refine": False}, ["--model", "xpp", "--no-refine"]),
    ("zafquant", "sample.dat", {"model": "xpp", "mac": "other"}, ["--model", "xpp", "--mac", "other"]),
    ("zafquant", "sample.dat", {"model": "xpp", "normalise": "-1"}, ["--model", "xpp", "--normalise", "-1"]),
    ("zafquant", "sample.dat", {"model": "xpp", "normalise": "all"}, ["--model", "xpp", "--normalise", "all"]),
    ("zafquant", "sample.dat", {"model": "xpp", "by_difference": "QQ"}, ["--model", "xpp", "--by-difference", "QQ"]),
    ("zafquant", "sample.dat", {"model": "xpp", "ratios": {"CU": 1}}, ["--model", "xpp", "--ratio", "CU=1"]),
    ("zafquant", "kratios.dat", {"model": "xpp", "kratios": True, "detector": "spt.dat"},
     ["--model", "xpp", "--kratios", "--detector", "spt.dat"]),
    ("zafquant", "sample.dat", {"model": "xpp", "conditions": "tilted/Cond.dat"},
     ["--model", "xpp", "--conditions", "tilted/Cond.dat"]),
    ("semiquant", "sample.dat", {"model": "xpp"}, ["--model", "xpp"]),
    ("zafquant", "steel.msa", {"model": "xpp", "elements": "FE", "kratios": True},
     ["--model", "xpp", "--elements", "FE", "--kratios"]),
    # the legacy model named
    ("zafquant", "sample.dat", {"model": "legacy", "by_difference": "O"}, ["--model", "legacy", "--by-difference", "O"]),
    ("zafquant", "sample.dat", {"resolution_ev": 130}, ["--resolution", "130"]),
    ("zafkwant", "steel.msa", {"model": "zaf", "elements": "FE"}, ["--model", "zaf", "--elements", "FE"]),
]


@pytest.mark.parametrize("method, name, options, flags", REFUSALS)
def test_a_refusal_is_the_commands(method, name, options, flags, fixtures):
    path = fixtures / name
    message = command_refusal([method, *_flags_in(fixtures, flags), str(path)])
    with pytest.raises(xquant.AnalysisError) as raised:
        xquant.quantify_file(method, path, **_in(fixtures, options))
    assert str(raised.value) == message
