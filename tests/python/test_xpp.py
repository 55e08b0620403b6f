"""The XPP correction from Python: predicted k-ratios give their composition back, with an element by
difference and oxygen by stoichiometry; coefficients with their sources; faults raise AnalysisError."""

import pytest

import xquant


def test_predict_then_quantify_gives_the_composition_back():
    k = xquant.xpp_predict({"FE": 0.6, "NI": 0.4}, ["FE:K", "NI:K"], voltage_kv=20, takeoff_deg=40)
    assert [p["symbol"] for p in k] == ["FE", "NI"]
    result = xquant.xpp_quantify(["FE:K", "NI:K"], [p["kRatio"] for p in k], voltage_kv=20, takeoff_deg=40)
    fe, ni = result["elements"]
    assert fe["massFraction"] == pytest.approx(0.6, abs=2e-6)
    assert ni["massFraction"] == pytest.approx(0.4, abs=2e-6)
    assert fe["kRatio"] == pytest.approx(fe["massFraction"] * fe["zFactor"] * fe["aFactor"] * fe["fFactor"],
                                         rel=1e-5)

    alone = xquant.xpp_quantify(["FE:K"], [k[0]["kRatio"]], voltage_kv=20, takeoff_deg=40, by_difference="Ni")
    assert [e["origin"] for e in alone["elements"]] == ["measured", "difference"]
    assert alone["elements"][1]["massFraction"] == pytest.approx(0.4, abs=2e-6)


def test_oxygen_by_stoichiometry_and_oxide_standards():
    quartz = {"SI": 0.467435, "O": 0.532565}
    specimen = {"MG": 0.3, "SI": 0.2}
    specimen["O"] = 0.3 * 15.9994 / 24.305 + 0.2 * 2 * 15.9994 / 28.0855
    k = xquant.xpp_predict(specimen, ["MG:K", "SI:K"], voltage_kv=15, takeoff_deg=40, standards=[None, quartz])
    result = xquant.xpp_quantify(["MG:K", "SI:K"], [p["kRatio"] for p in k], voltage_kv=15, takeoff_deg=40,
                                 oxygen_ratios={"MG": 1, "SI": 2}, standards=[None, quartz])
    fractions = {e["symbol"]: e["massFraction"] for e in result["elements"]}
    assert fractions["MG"] == pytest.approx(0.3, abs=1e-3)
    assert fractions["SI"] == pytest.approx(0.2, abs=1e-3)
    assert result["elements"][2]["origin"] == "stoichiometry"


def test_mass_absorption_names_its_source():
    assert xquant.mass_absorption("CU:LA", "CU") == (1755.0, "Pouchou & Pichoir 1991")
    value, source = xquant.mass_absorption("FE:K", "NI", mac="xraylib")
    assert source == "xraylib CS_Total" and value > 0


@pytest.mark.parametrize("call, message", [
    (lambda: xquant.xpp_quantify(["FE:K"], [-0.1], voltage_kv=20, takeoff_deg=40), "negative"),
    (lambda: xquant.xpp_quantify(["FE:K"], [float("nan")], voltage_kv=20, takeoff_deg=40), "not a finite"),
    (lambda: xquant.xpp_quantify(["NI:K"], [0.5], voltage_kv=8, takeoff_deg=40), "not excited"),
    (lambda: xquant.xpp_predict({"QQ": 1}, ["FE:K"], voltage_kv=20, takeoff_deg=40), "Unknown element"),
    (lambda: xquant.mass_absorption("FE:K", "NI", mac="chantler"), "heinrich"),
])
def test_faults_raise_analysis_error(call, message):
    with pytest.raises(xquant.AnalysisError, match=message):
        call()
