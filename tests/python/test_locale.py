"""The library under a comma-decimal locale, as a user's locale.setlocale(locale.LC_ALL, "") may set
one in the interpreter: EMSA numbers are read with their decimal point, whatever the locale."""

import locale
import os
import shutil
import subprocess

import pytest

import xquant

EMSA = """#FORMAT      : EMSA/MAS Spectral Data File
#VERSION     : 1.0
#TITLE       : film
#NPOINTS     : 3
#NCOLUMNS    : 1
#XUNITS      : eV
#YUNITS      : counts
#DATATYPE    : Y
#XPERCHAN    : 10.5
#OFFSET      : -20.25
#BEAMKV   -kV: {beam}
#PROBECUR -nA: {current}
#SPECTRUM    : Spectral Data Starts Here
1.5, 2.25, 3
#ENDOFDATA   :
"""


@pytest.fixture
def comma_locale(tmp_path):
    """de_DE.UTF-8 compiled into a temporary directory and set for the test; the old locale after."""
    if not os.path.exists("/usr/share/i18n/locales/de_DE") or shutil.which("localedef") is None:
        pytest.skip("no de_DE locale source or no localedef to build a comma-decimal locale with")
    built = subprocess.run(["localedef", "-i", "de_DE", "-f", "UTF-8", str(tmp_path / "de_DE.UTF-8")],
                           capture_output=True)
    if built.returncode != 0:
        pytest.skip("localedef could not build de_DE.UTF-8: " + built.stderr.decode(errors="replace"))
    kept = locale.setlocale(locale.LC_ALL)
    kept_path = os.environ.get("LOCPATH")
    os.environ["LOCPATH"] = str(tmp_path)
    try:
        locale.setlocale(locale.LC_ALL, "de_DE.UTF-8")
        assert locale.localeconv()["decimal_point"] == ","
        yield tmp_path
    finally:
        locale.setlocale(locale.LC_ALL, kept)
        if kept_path is None:
            del os.environ["LOCPATH"]
        else:
            os.environ["LOCPATH"] = kept_path


def test_emsa_numbers_are_read_with_their_point(comma_locale):
    path = comma_locale / "film.msa"
    path.write_text(EMSA.format(beam="20.5", current="1.5E-400"))
    spectrum = xquant.read_emsa(path)
    assert spectrum.beam_kv == 20.5
    assert (spectrum.offset_ev, spectrum.gain_ev) == (-20.25, 10.5)
    assert spectrum.counts.tolist() == [1.5, 2.25, 3]
    assert spectrum.probe_current_na == 0  # below the double range: the zero it rounds to, not 1

    # Beyond the range: refused, not read as 1.
    path.write_text(EMSA.format(beam="1.5E400", current="1"))
    with pytest.raises(xquant.AnalysisError, match="BEAMKV"):
        xquant.read_emsa(path)
