/*
 * Estimates a film's density by adding specific volumes: densityOf() takes each constituent as its
 * oxide where a ratio, remaining oxygen and a table entry allow it, otherwise as the element, and
 * divides the summed mass by the summed volume.
 */
#include "films/film_density.h"

#include <cmath>

#include <xraylib/xraylib.h>

#include "core/checked_math.h"
#include "core/oxides.h"
#include "spectrum/line_data.h"
#include "xpp/atomic_data.h"

namespace xq::films {

namespace {

constexpr int oxygen = 8;

// Below this density (g/cm3) an element is a gas at room temperature.
constexpr double gasDensity = 0.1;

// xraylib allocates the error object on failure and it must be freed here; the 0 returned then
// falls below gasDensity, so densityOf() leaves the element out.
double elementDensity(int z) {
    xrl_error* error = nullptr;
    const double value = ElementDensity(z, &error);
    if (error) {
        xrl_error_free(error);
        return 0;
    }
    return value;
}

void addName(std::string& list, const std::string& name) { list += (list.empty() ? "" : ", ") + name; }

}  // namespace

// Ratios match within 1e-6: 1.333 would miss an entry stored as 4/3 and give 0.
double oxideDensity(int atomicNumber, double oxygenPerAtom) {
    for (const Oxide& o : oxides())
        if (o.atomicNumber == atomicNumber && std::fabs(o.oxygenPerAtom - oxygenPerAtom) < 1e-6) return o.densityGcm3;
    return 0;
}

DensityEstimate densityOf(const xpp::Material& film, const std::vector<xpp::OxygenRatio>& oxideRatios) {
    double oxygenLeft = 0;
    for (const xpp::Constituent& c : film)
        if (c.atomicNumber == oxygen) oxygenLeft += c.massFraction;
    const double oxygenWeight = xpp::atomicWeight(oxygen);
    double mass = 0, volume = 0;
    std::string oxides, elements;
    for (const xpp::Constituent& c : film) {
        if (c.atomicNumber == oxygen || !(c.massFraction > 0)) continue;
        double ratio = 0;
        // A later ratio for the same element replaces an earlier one; quantifyFilm() appends the
        // stoichiometric ratios last, so they win.
        for (const xpp::OxygenRatio& r : oxideRatios)
            if (r.atomicNumber == c.atomicNumber) ratio = r.oxygenPerAtom;
        const double oxide = ratio > 0 && oxygenLeft > 0 ? oxideDensity(c.atomicNumber, ratio) : 0;
        if (oxide > 0) {
            const double bound = c.massFraction * ratio * oxygenWeight / xpp::atomicWeight(c.atomicNumber);
            // The local string hides the function of the same name, hence the qualified call.
            for (const Oxide& o : xq::oxides())
                if (o.densityGcm3 == oxide && o.atomicNumber == c.atomicNumber) addName(oxides, o.formula);
            oxygenLeft -= bound;
            mass += c.massFraction + bound;
            volume += (c.massFraction + bound) / oxide;
            continue;
        }
        const double own = elementDensity(c.atomicNumber);
        if (!(own >= gasDensity)) continue;
        addName(elements, spectrum::elementSymbol(c.atomicNumber));
        mass += c.massFraction;
        volume += c.massFraction / own;
    }
    if (!(volume > 0)) throw AnalysisError("No element of the film has a density to form the film's density from");
    DensityEstimate estimate;
    // Example: equal masses at densities 2 and 8 fill 0.25 + 0.0625 = 0.3125 cm3 per gram, giving
    // 3.2 g/cm3, not the mean of 5.
    estimate.gcm3 = mass / volume;
    estimate.rule = "additive specific volumes";
    if (!oxides.empty()) estimate.rule += " of the oxides " + oxides;
    if (!elements.empty()) estimate.rule += (oxides.empty() ? " of the elements " : " and the elements ") + elements;
    return estimate;
}

}  // namespace xq::films
