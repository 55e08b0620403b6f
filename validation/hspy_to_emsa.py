"""Writes a one-dimensional EDS spectrum of a HyperSpy .hspy file as an EMSA/MSA file, for the
validation to analyse the public example spectra without keeping a copy of them.

    python3 hspy_to_emsa.py INPUT.hspy OUTPUT.msa
"""
import sys

import h5py


def main(source, target):
    with h5py.File(source, "r") as f:
        experiment = next(iter(f["Experiments"].values()))
        axis = experiment["axis-0"].attrs
        scale = 1000.0 if axis["units"] in ("keV", b"keV") else 1.0
        data = experiment["data"][()]
        metadata = experiment["metadata"]
        instrument = metadata["Acquisition_instrument"]
        microscope = instrument[next(iter(instrument.keys()))]
        eds = microscope["Detector"]["EDS"].attrs
        title = metadata["General"].attrs.get("title", "example")
        if isinstance(title, bytes):
            title = title.decode()
        lines = [
            "#FORMAT      : EMSA/MAS Spectral Data File",
            "#VERSION     : 1.0",
            "#TITLE       : %s" % title,
            "#NPOINTS     : %d" % len(data),
            "#NCOLUMNS    : 1",
            "#XUNITS      : eV",
            "#YUNITS      : counts",
            "#DATATYPE    : Y",
            "#XPERCHAN    : %r" % (axis["scale"] * scale),
            "#OFFSET      : %r" % (axis["offset"] * scale),
            "#BEAMKV      : %r" % float(microscope.attrs["beam_energy"]),
            "#ELEVANGLE   : %r" % float(eds["elevation_angle"]),
            "#LIVETIME    : %r" % float(eds.get("live_time", 1.0)),
            "#FWHMMNKA    : %r" % float(eds["energy_resolution_MnKa"]),
            "#SPECTRUM    : Spectral Data Starts Here",
        ]
        lines += ["%r" % float(v) for v in data]
        lines.append("#ENDOFDATA   :")
    with open(target, "w") as out:
        out.write("\n".join(lines) + "\n")


if __name__ == "__main__":
    main(sys.argv[1], sys.argv[2])
