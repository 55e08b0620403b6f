// Legend: I measured intensity, P proportionality factor, omega fluorescence yield,
// Q ionisation cross-section, w line weight, eff detector efficiency, A atomic weight.
#include "thinfilm/quantification.h"

#include <sstream>
#include <string>

#include "framework/checked_math.h"
#include "framework/detector_efficiency.h"
#include "framework/element_identity.h"

namespace xq::thinfilm {

namespace {

std::string elementName(const ElementTable& table, int i) {
    const std::string& symbol = table[i].symbol;
    return symbol.empty() ? "entry " + std::to_string(i) : symbol;
}

// Line letter of each family (slot 0 unused).
const char* const lineLetters[] = {"", "K", "L", "M"};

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
        const std::string label = element + " " + lineLetters[static_cast<int>(family)];
        const float edge = edgeEnergyEvOf(family, entry.atomicNumber, element);
        std::ostringstream message;
        if (edge <= 0) {
            message << "The edge energy of " << label << " is " << edge / 1000.0
                    << " keV by its fit: the program has no such line for " << element;
            throw AnalysisError(message.str());
        }
        const double overvoltage = conditions.voltageVolts / static_cast<double>(edge);
        if (!(overvoltage > 1)) {
            message << "The overvoltage of " << label << " is " << static_cast<float>(overvoltage)
                    << ": the beam energy of " << conditions.voltageVolts / 1000.0
                    << " keV must exceed its edge energy " << edge / 1000.0 << " keV";
            throw AnalysisError(message.str());
        }
    }
}

ThinFilmTables thinFilmTablesOf(const ElementTable& table, const AnalysisConditions& conditions,
                                const DetectorLayers& layers) {
    checkElementCount(table);
    const int count = table.elementCount;
    ThinFilmTables t;

    for (int i = 1; i <= count; ++i) {
        const ElementEntry& entry = table[i];
        const std::string element = elementName(table, i);
        const LineFamily family = lineFamilyOf(entry.lineCode, element);
        const EmissionParameters& e = t.emission[i] =
            emissionParametersOf(entry.atomicNumber, family, conditions.voltageVolts, element);
        t.detectorEfficiency[i] =
            detectorEfficiency(e.lineEnergy, conditions.takeOffRad, layers, thinFilmGoldConstant);
        requireRecordedLine(t.detectorEfficiency[i], e.lineEnergy, element + " " + lineLetters[static_cast<int>(family)]);
        const std::string where = "the P value of " + element;
        const double product = static_cast<double>(e.fluorescenceYield) * e.crossSection * e.lineWeight *
                               t.detectorEfficiency[i];
        t.pValue[i] = storeFloat(checkedDivide(product, atomicWeightOf(entry.atomicNumber), where), where);
    }

    for (int i = 1; i <= count; ++i) {
        const std::string element = elementName(table, i);
        const std::string intensityWhere = "the intensity ratio of " + element;
        t.intensityRatio[i] =
            storeFloat(checkedDivide(table[i].intensity, table[1].intensity, intensityWhere), intensityWhere);
        const std::string peakWhere = "the P ratio of " + element;
        t.peakRatio[i] = storeFloat(checkedDivide(t.pValue[1], t.pValue[i], peakWhere), peakWhere);
        const std::string concentrationWhere = "the concentration ratio of " + element;
        t.concentrationRatio[i] =
            storeFloat(static_cast<double>(t.intensityRatio[i]) * t.peakRatio[i], concentrationWhere);
        t.ratioSum = storeFloat(static_cast<double>(t.ratioSum) + t.concentrationRatio[i],
                                "the sum of the concentration ratios");
    }

    const std::string normalising = "the normalisation of the mass fractions";
    const float reciprocal = storeFloat(checkedDivide(1, t.ratioSum, normalising), normalising);
    for (int i = 1; i <= count; ++i)
        t.weightFraction[i] =
            storeFloat(static_cast<double>(t.intensityRatio[i]) * t.peakRatio[i] * reciprocal,
                       "the mass fraction of " + elementName(table, i));
    return t;
}

ResultRows quantify(const ElementTable& table, const AnalysisConditions& conditions,
                            const DetectorLayers& layers) {
    const ThinFilmTables t = thinFilmTablesOf(table, conditions, layers);
    ResultRows rows{};
    for (int i = 1; i <= table.elementCount; ++i) {
        rows[static_cast<std::size_t>(i)].weightFraction = t.weightFraction[i];
        rows[static_cast<std::size_t>(i)].peakRatio = t.peakRatio[i];
    }
    return rows;
}

}  // namespace xq::thinfilm
