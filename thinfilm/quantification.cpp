// Legend: I measured intensity, P proportionality factor, omega fluorescence yield,
// Q ionisation cross-section, w line weight, eff detector efficiency, A atomic weight.
#include "thinfilm/quantification.h"

#include <sstream>
#include <string>

#include "core/checked_math.h"
#include "core/detector_efficiency.h"
#include "core/element_identity.h"

namespace xq::thinfilm {

namespace {

// An entry without a symbol is named by its position, such as "entry 3", so that a message can
// still point to it.
std::string elementName(const ElementTable& table, int i) {
    const std::string& symbol = table[i].symbol;
    return symbol.empty() ? "entry " + std::to_string(i) : symbol;
}

// Bounds the count before it serves as a loop limit, since the tables have maxElements + 1 slots
// with entries numbered from 1. A count of 0 passes here: checkInput refuses it separately, while
// on the computing path it fails in applyRatios, where the sum of the ratios stays 0 and has no
// reciprocal.
void checkElementCount(const ElementTable& table) {
    if (table.elementCount < 0 || table.elementCount > maxElements)
        throw AnalysisError("The element table holds " + std::to_string(table.elementCount) +
                            " entries; from 1 to " + std::to_string(maxElements) + " can be analysed");
}

}  // namespace

void checkInput(const ElementTable& table, const AnalysisConditions& conditions) {
    checkElementCount(table);
    if (table.elementCount == 0)
        throw AnalysisError("The element table is empty: there is no element to analyse");
    // Tested after the empty table, because entry 1 has to exist before its intensity means
    // anything.
    if (table[1].intensity == 0)
        throw AnalysisError("The first element, " + elementName(table, 1) +
                            " (entry 1), has intensity 0: every intensity ratio divides by it");
    // An edge fit at or below 0 means the family has no line for that element. A beam not above
    // the edge excites no line: its cross-section would be 0 or negative, and with it the P value
    // and the weight per cent.
    for (int i = 1; i <= table.elementCount; ++i) {
        const ElementEntry& entry = table[i];
        const std::string element = elementName(table, i);
        const LineFamily family = lineFamilyOf(entry.lineCode, element);
        const std::string label = element + " " + letterOf(family);
        const float edge = edgeEnergyEvOf(family, entry.atomicNumber, element);
        std::ostringstream message;
        // This test has to precede the division: an edge of 0 would give no finite overvoltage,
        // and a negative one would be reported as a weak beam instead of a missing line. Edges are
        // in eV, and the messages divide by 1000 to show keV.
        if (edge <= 0) {
            message << "The edge energy of " << label << " is " << edge / 1000.0
                    << " keV by its fit: the program has no such line for " << element;
            throw AnalysisError(message.str());
        }
        const double overvoltage = conditions.voltageVolts / static_cast<double>(edge);
        // Written as a negation so that a NaN overvoltage is refused too. A 15000 V beam on a 7500
        // eV edge gives 2 and passes; on a 15000 eV edge it gives exactly 1 and is refused.
        if (!(overvoltage > 1)) {
            message << "The overvoltage of " << label << " is " << static_cast<float>(overvoltage)
                    << ": the beam energy of " << conditions.voltageVolts / 1000.0
                    << " keV must exceed its edge energy " << edge / 1000.0 << " keV";
            throw AnalysisError(message.str());
        }
    }
}

// Works without the intensities, so one result can serve several sets of them through apply. It
// does not run checkInput, and it checks only the count itself; the overvoltage is not tested
// here.
Prepared prepare(const ElementTable& table, const AnalysisConditions& conditions, const DetectorLayers& layers) {
    checkElementCount(table);
    const int count = table.elementCount;
    Prepared p;
    ThinFilmTables& t = p.tables;
    t.elementCount = count;
    for (int i = 1; i <= count; ++i) {
        const ElementEntry& entry = table[i];
        // The name is kept in the result because applyRatios has no access to the element table
        // and needs it for its messages.
        const std::string element = p.names[static_cast<std::size_t>(i)] = elementName(table, i);
        const LineFamily family = lineFamilyOf(entry.lineCode, element);
        const EmissionParameters& e = t.emission[i] =
            emissionParametersOf(entry.atomicNumber, family, conditions.voltageVolts, element);
        t.detectorEfficiency[i] =
            detectorEfficiency(e.lineEnergy, conditions.takeOffRad, layers, thinFilmGoldConstant);
        requireRecordedLine(t.detectorEfficiency[i], e.lineEnergy, element + " " + letterOf(family));
        const std::string where = "the P value of " + element;
        // The leading cast makes the whole product double, so the P value is rounded to float
        // once, after the division by the atomic weight.
        const double product = static_cast<double>(e.fluorescenceYield) * e.crossSection * e.lineWeight *
                               t.detectorEfficiency[i];
        t.pValue[i] = storeFloat(checkedDivide(product, atomicWeightOf(entry.atomicNumber), where), where);
    }
    // A second pass, so that a fault in the P value of a later entry is reported before a fault in
    // the ratio of an earlier one. With P(1) = 2 and P(2) = 4 the ratios are 1 and 0.5.
    for (int i = 1; i <= count; ++i) {
        const std::string peakWhere = "the P ratio of " + p.names[static_cast<std::size_t>(i)];
        t.peakRatio[i] = storeFloat(checkedDivide(t.pValue[1], t.pValue[i], peakWhere), peakWhere);
    }
    return p;
}

ThinFilmTables thinFilmTablesOf(const ElementTable& table, const AnalysisConditions& conditions,
                                const DetectorLayers& layers) {
    const Prepared p = prepare(table, conditions, layers);
    // The results go into a copy: applyRatios reads the count and the P ratios from p while it
    // writes the other tables.
    ThinFilmTables t = p.tables;
    const PerElement intensities = intensitiesOf(table);
    CheckedArithmetic checked;
    applyRatios(checked, p, intensities.data(), t.intensityRatio.data(), t.concentrationRatio.data(), t.ratioSum,
                t.weightFraction.data());
    return t;
}

// Only reads the prepared tables, so it can be called repeatedly with new intensities. Slot i of
// the intensities must belong to the same element as entry i of the prepared tables. For
// intensities 100 and 50 with P ratios 1 and 2, the concentration ratios are 1 and 1, their sum is
// 2 and both mass fractions are 0.5.
ResultRows apply(const Prepared& prepared, const PerElement& intensities) {
    PerElement intensityRatio{}, concentrationRatio{}, weightFraction{};
    float ratioSum = 0;
    CheckedArithmetic checked;
    applyRatios(checked, prepared, intensities.data(), intensityRatio.data(), concentrationRatio.data(), ratioSum,
                weightFraction.data());
    // Row 0 and the rows beyond elementCount keep their initial values, since the loop fills
    // entries 1 to elementCount.
    ResultRows rows{};
    for (int i = 1; i <= prepared.tables.elementCount; ++i) {
        rows[static_cast<std::size_t>(i)].weightFraction = weightFraction[i];
        rows[static_cast<std::size_t>(i)].peakRatio = prepared.tables.peakRatio[i];
    }
    return rows;
}

ResultRows quantify(const ElementTable& table, const AnalysisConditions& conditions, const DetectorLayers& layers) {
    const PerElement intensities = intensitiesOf(table);
    return apply(prepare(table, conditions, layers), intensities);
}

}  // namespace xq::thinfilm
