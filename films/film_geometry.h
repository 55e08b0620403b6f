// Where the X-rays of a tilted thin film go: the angle between the film surface and the path to
// a detector, from the holder's two tilts and the detector's elevation and azimuth. The fraction
// of a line that leaves a parallel-sided film on that path is physics::thinFilmAbsorption.
//
// Frame: z points up the column (towards the electron source), the beam travels down -z. The
// alpha (x) tilt turns the specimen about the holder's axis; the beta (y) tilt about the axis in
// the film plane across it, carried by the alpha tilt. A detector's azimuth is measured in the
// horizontal plane from the direction across the holder's axis (azimuth 0: the direction the
// film turns towards under a positive alpha tilt) towards the holder's axis (azimuth 90: the
// direction the film turns towards under a positive beta tilt); its elevation above that plane.
// The film normal is n = (cos b sin a, sin b, cos b cos a) and the detector direction
// d = (cos e cos z, cos e sin z, sin e), so that sin psi = n . d: at no tilt psi is the
// elevation, and an alpha tilt towards a detector at azimuth 0 adds to it.
#pragma once

#include <string>

namespace xq::films {

/// The specimen holder's tilts (degrees).
struct FilmTilt {
    double alphaDeg = 0;  ///< about the holder's axis (XTILTSTGE)
    double betaDeg = 0;   ///< about the axis across it, in the film plane (YTILTSTGE)
};

/// Where a detector looks from (degrees).
struct DetectorPlacement {
    double elevationDeg = 0;  ///< above the horizontal plane (ELEVANGLE)
    double azimuthDeg = 0;    ///< from the direction across the holder's axis (AZIMANGLE)
};

/// sin psi, psi the angle between the film surface and the path to the detector. A detector at
/// or behind the film plane (sin psi not above 0) sees no X-rays leave the upper surface: an
/// AnalysisError naming `detector`.
double exitSine(const FilmTilt& tilt, const DetectorPlacement& placement, const std::string& detector);

}  // namespace xq::films
