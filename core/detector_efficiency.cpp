/*
 * Computes the chance that a photon passes the window, gold and dead layers and is then absorbed
 * in the crystal. The line energy becomes a wavelength, a table row per material turns that into
 * an absorption coefficient, and the coefficients enter exponential attenuation along the slanted
 * path. A result of 0 is returned normally; requireRecordedLine is the separate step that refuses
 * it.
 */
#include "core/detector_efficiency.h"

#include <cmath>
#include <iterator>
#include <sstream>
#include <string>

#include "core/checked_math.h"

namespace xq {

namespace {

// A coefficient factor x lambda^exponent for energies up to upperKeV (inclusive);
// the last row of each table holds for every higher energy.
struct PowerLawRange {
    double upperKeV;
    double factor;
    double exponent;
};

constexpr double aboveAll = 1e30;

// Beryllium window.        E up to (keV)  factor            exponent
constexpr PowerLawRange berylliumTable[] = {
    {1.487,    0.3102,           3.001},
    {aboveAll, 0.111 * 2.4604,   3.03},
};

// Silicon dead layer and crystal.
constexpr PowerLawRange siliconTable[] = {
    {1.487,    1.759,              2.706},
    {2.0147,   1.8389 * 9.130901,  2.94},
    {aboveAll, 19.57,              2.7345},
};

// Gold contact layer. The second row's first factor is the program's gold constant
// (not the range's lower limit, as in every later row), so the table leaves it 0.
constexpr std::size_t goldConstantRow = 1;
// Keep the rows in ascending upperKeV, because rangeOf takes the first match. goldConstantRow is a
// position in this table, so a row inserted ahead of it would move the run-time constant to the
// wrong range.
constexpr PowerLawRange goldTable[] = {
    {1.487,    41.17,              1.906},
    {2.2057,   0,                  2.393},
    {2.2911,   2.2057 * 19.4943,   2.2},
    {2.743,    2.2911 * 19.4943,   2.4},
    {3.1478,   2.743 * 19.4943,    2.4471},
    {3.4249,   3.1478 * 19.4943,   2.4471},
    {11.9187,  3.4249 * 19.4943,   2.575},
    {13.7336,  11.9187 * 19.4943,  2.3554},
    {14.3528,  13.7336 * 19.4943,  2.61439},
    {aboveAll, 14.3528 * 19.4943,  2.65},
};

template <std::size_t N>
const PowerLawRange& rangeOf(const PowerLawRange (&table)[N], float energy) {
    // In the silicon table an energy of 2.0 fails the 1.487 limit and stops at the 2.0147 row.
    for (const PowerLawRange& row : table)
        if (energy <= row.upperKeV) return row;
    // Reached for a NaN energy, which fails every comparison, or for one beyond aboveAll.
    return table[N - 1];
}

// The factor is passed beside its row because one gold row gets its factor only at run time.
float coefficient(const PowerLawRange& row, double factor, float wavelength, const char* material) {
    const std::string where = std::string("the detector's ") + material + " absorption";
    return storeFloat(factor * checkedPow(wavelength, row.exponent, where), where);
}

}  // namespace

DetectorAbsorption detectorAbsorptionAt(float lineEnergy, double goldConstant) {
    DetectorAbsorption mu;
    // An energy of 6.2 keV gives about 2.0 angstrom; an energy of 0 throws here, before any table
    // is searched.
    mu.wavelength = storeFloat(checkedDivide(12.3981, lineEnergy, "the detector's wavelength"),
                               "the detector's wavelength");
    const PowerLawRange& be = rangeOf(berylliumTable, lineEnergy);
    mu.muBeryllium = coefficient(be, be.factor, mu.wavelength, "beryllium");
    const PowerLawRange& si = rangeOf(siliconTable, lineEnergy);
    mu.muSilicon = coefficient(si, si.factor, mu.wavelength, "silicon");
    const PowerLawRange& au = rangeOf(goldTable, lineEnergy);
    // The row is recognised by its address, which works because rangeOf returns a reference into
    // the table and not a copy.
    const double goldFactor = (&au == &goldTable[goldConstantRow]) ? goldConstant * 19.4943 : au.factor;
    mu.muGold = coefficient(au, goldFactor, mu.wavelength, "gold");
    return mu;
}

float detectorEfficiency(float lineEnergy, float takeOffRad, const DetectorLayers& layers,
                         double goldConstant) {
    const DetectorAbsorption mu = detectorAbsorptionAt(lineEnergy, goldConstant);
    const std::string where = "the detector efficiency";
    const float c = storeFloat(std::cos(static_cast<double>(takeOffRad)), where);
    // Plain std::exp is enough: an infinity arising here would still be caught by the storeFloat
    // at the end. A crystal of thickness 0 gives 1 - 1 = 0.
    const double crystalAbsorption =
        1.0 - std::exp(-static_cast<double>(mu.muSilicon) * checkedDivide(layers.crystalThickness, c, where) * 2.329);
    // Adding the exponents equals multiplying the three layers' transmissions. The dead layer
    // shares the crystal's silicon coefficient but counts as a loss.
    const double transmission =
        checkedExp(-static_cast<double>(mu.muBeryllium) * checkedDivide(layers.windowThickness, c, where) * 1.85
                       - checkedDivide(layers.deadLayerThickness, c, where) * mu.muSilicon * 2.329
                       - checkedDivide(layers.goldLayerThickness, c, where) * mu.muGold * 19.3,
                   where);
    return storeFloat(crystalAbsorption * transmission, where);
}

void requireRecordedLine(float efficiency, float lineEnergy, const std::string& line) {
    // An exact 0 can come from a crystal of no thickness or from attenuation so strong that the
    // value underflows, which storeFloat lets pass because 0 is finite.
    if (efficiency != 0) return;
    std::ostringstream message;
    message << "The detector records none of the " << line << " line (efficiency 0 at " << lineEnergy
            << " keV): check the layer thicknesses in spt.dat and the take-off angle in Cond.dat";
    throw AnalysisError(message.str());
}

}  // namespace xq
