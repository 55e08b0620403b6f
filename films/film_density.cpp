#include "films/film_density.h"

#include <cmath>
#include <iterator>

#include <xraylib/xraylib.h>

#include "core/checked_math.h"
#include "spectrum/line_data.h"
#include "xpp/atomic_data.h"

namespace xq::films {

namespace {

constexpr int oxygen = 8;

// Crystalline densities (g/cm3) of common oxides (CRC Handbook of Chemistry and Physics,
// physical constants of inorganic compounds), by cation and oxygen atoms per cation atom.
struct OxideDensity {
    int atomicNumber;
    double oxygenPerAtom;
    double gcm3;
    const char* formula;
};
constexpr OxideDensity oxideDensities[] = {
    // Z   O/atom  g/cm3  oxide
    {3,  0.5,  2.013, "Li2O"},
    {4,  1.0,  3.01,  "BeO"},
    {5,  1.5,  2.46,  "B2O3"},
    {11, 0.5,  2.27,  "Na2O"},
    {12, 1.0,  3.58,  "MgO"},
    {13, 1.5,  3.99,  "Al2O3"},
    {14, 2.0,  2.65,  "SiO2"},
    {15, 2.5,  2.39,  "P2O5"},
    {19, 0.5,  2.35,  "K2O"},
    {20, 1.0,  3.34,  "CaO"},
    {21, 1.5,  3.86,  "Sc2O3"},
    {22, 2.0,  4.23,  "TiO2"},
    {23, 1.5,  4.87,  "V2O3"},
    {24, 1.5,  5.22,  "Cr2O3"},
    {25, 1.0,  5.37,  "MnO"},
    {26, 1.0,  5.74,  "FeO"},
    {26, 1.5,  5.25,  "Fe2O3"},
    {27, 1.0,  6.44,  "CoO"},
    {28, 1.0,  6.67,  "NiO"},
    {29, 1.0,  6.31,  "CuO"},
    {30, 1.0,  5.61,  "ZnO"},
    {32, 2.0,  4.25,  "GeO2"},
    {38, 1.0,  5.1,   "SrO"},
    {39, 1.5,  5.01,  "Y2O3"},
    {40, 2.0,  5.68,  "ZrO2"},
    {41, 2.5,  4.6,   "Nb2O5"},
    {42, 3.0,  4.69,  "MoO3"},
    {50, 2.0,  6.95,  "SnO2"},
    {56, 1.0,  5.72,  "BaO"},
    {57, 1.5,  6.51,  "La2O3"},
    {72, 2.0,  9.68,  "HfO2"},
    {73, 2.5,  8.2,   "Ta2O5"},
    {74, 3.0,  7.16,  "WO3"},
    {82, 1.0,  9.53,  "PbO"},
    {92, 2.0,  10.97, "UO2"},
};
static_assert(std::size(oxideDensities) == 35);

// Below this density (g/cm3) an element is a gas at room temperature.
constexpr double gasDensity = 0.1;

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

double oxideDensity(int atomicNumber, double oxygenPerAtom) {
    for (const OxideDensity& o : oxideDensities)
        if (o.atomicNumber == atomicNumber && std::fabs(o.oxygenPerAtom - oxygenPerAtom) < 1e-6) return o.gcm3;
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
        for (const xpp::OxygenRatio& r : oxideRatios)
            if (r.atomicNumber == c.atomicNumber) ratio = r.oxygenPerAtom;
        const double oxide = ratio > 0 && oxygenLeft > 0 ? oxideDensity(c.atomicNumber, ratio) : 0;
        if (oxide > 0) {
            const double bound = c.massFraction * ratio * oxygenWeight / xpp::atomicWeight(c.atomicNumber);
            for (const OxideDensity& o : oxideDensities)
                if (o.gcm3 == oxide && o.atomicNumber == c.atomicNumber) addName(oxides, o.formula);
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
    estimate.gcm3 = mass / volume;
    estimate.rule = "additive specific volumes";
    if (!oxides.empty()) estimate.rule += " of the oxides " + oxides;
    if (!elements.empty()) estimate.rule += (oxides.empty() ? " of the elements " : " and the elements ") + elements;
    return estimate;
}

}  // namespace xq::films
