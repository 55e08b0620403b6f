/*
 * Turns holder tilts and a detector's position into the sine of its take-off angle, as the dot
 * product of two unit vectors.
 */
#include "films/film_geometry.h"

#include <cmath>

#include "core/checked_math.h"
#include "films/film_text.h"

namespace xq::films {

namespace {

constexpr double degree = 3.14159265358979323846 / 180;

}  // namespace

double exitSine(const FilmTilt& tilt, const DetectorPlacement& placement, const std::string& detector) {
    const double a = tilt.alphaDeg * degree, b = tilt.betaDeg * degree;
    const double e = placement.elevationDeg * degree, z = placement.azimuthDeg * degree;
    const double nx = std::cos(b) * std::sin(a), ny = std::sin(b), nz = std::cos(b) * std::cos(a);
    const double dx = std::cos(e) * std::cos(z), dy = std::cos(e) * std::sin(z), dz = std::sin(e);
    // Example: alpha 20, beta 0, elevation 20, azimuth 0 give 2 sin 20 cos 20 = sin 40 = 0.643.
    const double s = nx * dx + ny * dy + nz * dz;
    // Written negated so that NaN is refused too; solve() divides by this sine.
    if (!(s > 1e-9))
        throw AnalysisError(detector + " lies in or behind the film plane at these tilts (alpha " +
                            shortNumber(tilt.alphaDeg) + ", beta " + shortNumber(tilt.betaDeg) +
                            " degrees): no X-rays reach it through the film's upper surface");
    return s;
}

}  // namespace xq::films
