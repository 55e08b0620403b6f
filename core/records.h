// Plain records shared by the run framework and the four computations.
//
// Indexing, once for the whole suite: the element table and every per-element table of the four
// programs (ElementTable, PerElement, ResultRows) are 1-based, as the programs number their
// entries: entry i sits in slot i and slot 0 is unused. Every other sequence (std::vector, a span,
// a pixel's line values, a Python array) is 0-based. `slotOf` and `positionOf` are the one
// conversion between the two; `perElementOf` and `putPositions` convert whole tables.
#pragma once

#include <array>
#include <cstddef>
#include <string>

namespace xq {

/// Capacity of the element table: a measurement holds at most this many element lines.
inline constexpr int maxElements = 16;

/// Intensities from this one up cannot be listed: they would run into the next column of the
/// tables and the report, so the programs refuse them.
inline constexpr float largestListedIntensity = 1e7f;

/// One float per element entry, indexed like the element table (slot 0 unused): the one
/// per-element array of every computation.
using PerElement = std::array<float, maxElements + 1>;

/// The slot of a 1-based table for the element at 0-based position `position` of a list.
constexpr std::size_t slotOf(std::size_t position) { return position + 1; }

/// The 0-based list position of entry `entry` (1-based) of a table.
constexpr std::size_t positionOf(int entry) { return static_cast<std::size_t>(entry - 1); }

/// Entries 1 to count of a per-element table from the 0-based list `values`.
inline PerElement perElementOf(const float* values, int count) {
    PerElement table{};
    for (int i = 1; i <= count; ++i) table[static_cast<std::size_t>(i)] = values[positionOf(i)];
    return table;
}

/// Entries 1 to count of a per-element table into the 0-based list `values`.
inline void putPositions(const PerElement& table, int count, float* values) {
    for (int i = 1; i <= count; ++i) values[positionOf(i)] = table[static_cast<std::size_t>(i)];
}

/// One analysed element, as identified from the work files.
struct ElementEntry {
    std::string symbol;       ///< up to two characters as read from elem.dat
    float atomicNumber = 0;   ///< Z; 0 when the symbol is not in the symbol table
    std::string lineName;     ///< three characters as read from line.dat
    float lineCode = 0;       ///< program-specific code of the line; 0 when not recognised
    float intensity = 0;      ///< measured line intensity
    float oxygenRatio = 0;    ///< oxygen atoms per atom of the element (oxide mode), else 0
};

/// The analysed elements, entries 1 to elementCount in measurement-file order.
/// Entry numbers start at 1, as every per-element table of the computations does.
struct ElementTable {
    int elementCount = 0;
    std::array<ElementEntry, maxElements + 1> entries{};  // slot 0 unused

    ElementEntry& operator[](int i) { return entries[static_cast<std::size_t>(i)]; }
    const ElementEntry& operator[](int i) const { return entries[static_cast<std::size_t>(i)]; }
};

/// The measured intensities of entries 1 to elementCount in the per-element layout of the computations.
/// A count beyond maxElements is left to the method's input check to refuse; only the slots that exist are read.
inline PerElement intensitiesOf(const ElementTable& table) {
    PerElement intensities{};
    const int count = table.elementCount < maxElements ? table.elementCount : maxElements;
    for (int i = 1; i <= count; ++i) intensities[static_cast<std::size_t>(i)] = table[i].intensity;
    return intensities;
}

/// Beam and geometry conditions from Cond.dat.
struct AnalysisConditions {
    float voltageKv = 0;       ///< accelerating voltage (kV), used as the beam energy in keV
    float voltageVolts = 0;    ///< the same voltage in volts, with the high-voltage correction (thin-film form)
    float tiltDeg = 0;         ///< specimen tilt (degrees)
    float tiltRad = 0;         ///< specimen tilt (radians)
    float takeOffDeg = 0;      ///< X-ray take-off angle (degrees)
    float takeOffRad = 0;      ///< X-ray take-off angle (radians)
    float spareCondValue = 0;  ///< fourth value of Cond.dat, read and not used
};

/// Absorbing layers of the X-ray detector from spt.dat, all in centimetres.
struct DetectorLayers {
    float windowThickness = 0;
    float goldLayerThickness = 0;
    float deadLayerThickness = 0;
    float crystalThickness = 0;
};

/// What a computation hands to the result tables and the report for one element.
struct ResultRow {
    float weightFraction = 0;
    float kRatio = 0;
    float zFactor = 0;
    float aFactor = 0;
    float fFactor = 0;
    float peakRatio = 0;
    float atomicPercent = 0;  ///< derived by the result table
    float oxidePercent = 0;   ///< derived by the result table
};

/// One result row per element entry, indexed like the element table (slot 0 unused).
using ResultRows = std::array<ResultRow, maxElements + 1>;

}  // namespace xq
