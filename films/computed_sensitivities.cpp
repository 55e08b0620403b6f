/*
 * Multiplies emission per electron, electrons per dose, solid angle and detector efficiency for
 * each line, giving one sensitivity per line in input order; the first failing line ends the whole
 * call.
 */
#include "films/computed_sensitivities.h"

#include "core/checked_math.h"
#include "physics/emission_parameters.h"
#include "physics/line_intensity.h"

namespace xq::films {

std::vector<Measured> computedSensitivities(const std::vector<FilmLine>& lines, double beamKv,
                                            const detector::DetectorModel& detector, double solidAngleSr) {
    if (!(solidAngleSr > 0)) throw AnalysisError("The detector's solid angle must be above 0");
    std::vector<Measured> sensitivities;
    for (const FilmLine& line : lines) {
        const physics::EmissionParameters parameters =
            physics::emissionParameters({line.atomicNumber, line.family, xpp::LineBranch::alpha});
        // The two factors of 1.0 make the result hold per unit mass thickness and unit mass
        // fraction.
        const double perElectron = physics::thinFilmIntensity(parameters, 1.0, 1.0, beamKv);
        const double recorded = detector::efficiency(detector, parameters.energyKeV);
        const double s = perElectron * physics::electronsPerNanoCoulomb * solidAngleSr * recorded;
        if (!(s > 0))
            throw AnalysisError(nameOf(line) + ": " + detector.name + " records none of its photons, or the beam of " +
                                std::to_string(beamKv) + " kV does not excite it");
        // The zero is the uncertainty: a computed value carries no counting error.
        sensitivities.push_back({s, 0});
    }
    return sensitivities;
}

}  // namespace xq::films
