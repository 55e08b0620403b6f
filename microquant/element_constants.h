// Per-element constants of the standardless microanalysis, fitted in Z for the K or L line
// that is measured, and the spectrometer efficiency at that line.
#pragma once

#include <array>
#include <optional>
#include <string>

#include "core/elements.h"
#include "core/records.h"
#include "microquant/eds_wds.h"

namespace xq::microquant {

/// The family of a line code: 1 is a K line, 3 an L line; no other code has constants
/// (microquant analyses K and L lines only).
std::optional<LineFamily> lineFamilyOf(float lineCode);

struct ElementConstants {
    std::string name;                           ///< symbol without trailing blanks, for messages
    std::string lineLabel;                      ///< symbol and line ("FE K"), for messages
    float atomicNumber = 0;                     ///< Z
    LineFamily family = LineFamily::K;  ///< shell of the measured line
    float atomicWeight = 0;                     ///< A, the fitted atomic weight
    float fluorescenceYield = 0;                ///< omega of the line's shell
    float lineWeight = 0;                       ///< p, share of the shell's emission in the measured line
    float lineEnergy = 0;                       ///< E (keV)
    float criticalEnergy = 0;                   ///< Ec (keV), the shell's absorption edge
    float shellElectrons = 0;                   ///< z_s: 2 in K, 8 in L
    float shellConstant = 0;                    ///< b_s: 0.35 for K, 0.25 for L
    float meanIonisationPotential = 0;          ///< J (keV)
    float spectrometerEfficiency = 0;           ///< epsilon at E
};

/// The constants of one element entry. Throws AnalysisError for an entry without an atomic
/// number or with a line other than K or L.
ElementConstants elementConstantsOf(const ElementEntry& entry, Spectrometer spectrometer);

/// The constants of every entry of a table, indexed like it.
struct ElementConstantsTable {
    int elementCount = 0;
    std::array<ElementConstants, maxElements + 1> entries{};  // slot 0 unused

    ElementConstants& operator[](int i) { return entries[static_cast<std::size_t>(i)]; }
    const ElementConstants& operator[](int i) const { return entries[static_cast<std::size_t>(i)]; }
};

/// Constants of entries 1 to elementCount, in list order. Throws AnalysisError for a table
/// with no entries or more than it can hold.
ElementConstantsTable elementConstantsTable(const ElementTable& table, Spectrometer spectrometer);

}  // namespace xq::microquant
