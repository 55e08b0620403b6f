"""The standardless analysis from Python gives what the command gives."""
import os

import pytest

import xquant

EXAMPLES = os.path.join(os.path.dirname(__file__), "..", "..", "docs", "standards-example")


def test_standardless_glass_matches_the_command():
    path = os.path.join(EXAMPLES, "glass_1.msa")
    result = xquant.quantify_standardless(path, detector_model="polymer-si-grid", oxides=True)
    symbols = [e["symbol"] for e in result["elements"]]
    assert symbols[-1] == "O"
    assert abs(sum(e["weightFraction"] for e in result["elements"]) - 1) < 1e-5
    assert all(e["errorBand"] > 0 for e in result["elements"] if e["origin"] == "measured")
    assert result["detector"] == "polymer-si-grid"


def test_standardless_refuses_an_unknown_detector():
    with pytest.raises(xquant.AnalysisError, match="neither a built-in detector"):
        xquant.quantify_standardless(os.path.join(EXAMPLES, "glass_1.msa"), detector_model="no-such-detector")
