#include "standardless/error_band.h"

#include <iterator>

namespace xq::standardless {

namespace {

using F = LineFamily;
using E = EnergyBand;
using U = OvervoltageBand;

// The validation's figures (docs/validation.md, standardless section, `make validate`, which
// writes these rows): the 95th percentile and the median of |relative error| of the mass
// fraction of each kind of line in the standardless analyses of spectra simulated with other
// physics than the analysis's own; a kind with fewer than 8 analyses (n) has its family's, or
// its own where larger. Columns: family, line energy band, overvoltage band, 95 %, median.
// clang-format off
constexpr ErrorBand bands[] = {
    {F::K, E::below1Kev,   U::below2,   0.433, 0.021},  // n 0
    {F::K, E::below1Kev,   U::from2To4, 0.433, 0.021},  // n 0
    {F::K, E::below1Kev,   U::above4,   0.581, 0.355},  // n 9
    {F::K, E::from1To3Kev, U::below2,   0.433, 0.021},  // n 0
    {F::K, E::from1To3Kev, U::from2To4, 0.433, 0.021},  // n 0
    {F::K, E::from1To3Kev, U::above4,   0.370, 0.019},  // n 180
    {F::K, E::above3Kev,   U::below2,   0.573, 0.020},  // n 42
    {F::K, E::above3Kev,   U::from2To4, 0.400, 0.020},  // n 102
    {F::K, E::above3Kev,   U::above4,   0.060, 0.029},  // n 15
    {F::L, E::below1Kev,   U::below2,   0.315, 0.054},  // n 0
    {F::L, E::below1Kev,   U::from2To4, 0.315, 0.054},  // n 0
    {F::L, E::below1Kev,   U::above4,   0.354, 0.053},  // n 39
    {F::L, E::from1To3Kev, U::below2,   0.315, 0.054},  // n 0
    {F::L, E::from1To3Kev, U::from2To4, 0.315, 0.054},  // n 6
    {F::L, E::from1To3Kev, U::above4,   0.175, 0.004},  // n 39
    {F::L, E::above3Kev,   U::below2,   0.302, 0.094},  // n 15
    {F::L, E::above3Kev,   U::from2To4, 0.165, 0.113},  // n 9
    {F::L, E::above3Kev,   U::above4,   0.315, 0.088},  // n 6
    {F::M, E::below1Kev,   U::below2,   0.324, 0.041},  // n 0
    {F::M, E::below1Kev,   U::from2To4, 0.324, 0.041},  // n 0
    {F::M, E::below1Kev,   U::above4,   0.324, 0.041},  // n 0
    {F::M, E::from1To3Kev, U::below2,   0.324, 0.041},  // n 0
    {F::M, E::from1To3Kev, U::from2To4, 0.324, 0.041},  // n 0
    {F::M, E::from1To3Kev, U::above4,   0.324, 0.041},  // n 24
    {F::M, E::above3Kev,   U::below2,   0.324, 0.041},  // n 0
    {F::M, E::above3Kev,   U::from2To4, 0.324, 0.041},  // n 0
    {F::M, E::above3Kev,   U::above4,   0.324, 0.041},  // n 0
};
// clang-format on
static_assert(std::size(bands) == 3 * 3 * 3, "one band per family, energy band and overvoltage band");

}  // namespace

EnergyBand energyBandOf(double e) {
    return e < 1.0 ? EnergyBand::below1Kev : e < 3.0 ? EnergyBand::from1To3Kev : EnergyBand::above3Kev;
}

OvervoltageBand overvoltageBandOf(double u) {
    return u < 2.0 ? OvervoltageBand::below2 : u < 4.0 ? OvervoltageBand::from2To4 : OvervoltageBand::above4;
}

const char* nameOf(EnergyBand band) {
    switch (band) {
        case EnergyBand::below1Kev: return "< 1 keV";
        case EnergyBand::from1To3Kev: return "1-3 keV";
        case EnergyBand::above3Kev: return ">= 3 keV";
    }
    return "";
}

const char* nameOf(OvervoltageBand band) {
    switch (band) {
        case OvervoltageBand::below2: return "U < 2";
        case OvervoltageBand::from2To4: return "U 2-4";
        case OvervoltageBand::above4: return "U >= 4";
    }
    return "";
}

ErrorBand errorBandOf(const xpp::XrayLine& line, double beamEnergyKeV) {
    const EnergyBand energy = energyBandOf(xpp::lineEnergy(line));
    const OvervoltageBand overvoltage = overvoltageBandOf(beamEnergyKeV / xpp::ionisationEdge(line));
    for (const ErrorBand& b : bands)
        if (b.family == line.family && b.energy == energy && b.overvoltage == overvoltage) return b;
    return bands[0];
}

}  // namespace xq::standardless
