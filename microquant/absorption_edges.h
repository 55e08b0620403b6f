// Absorption edges of a pure absorber (K, L1-L3, M1-M5) as fitted in Z, and the edge row
// that holds for a photon of a given energy.
#pragma once

namespace xq::microquant {

inline constexpr int absorptionEdgeCount = 9;
/// Rows of the edge scan: 1 = K, 2-4 = L1-L3, 5-9 = M1-M5, 10 = below every edge.
inline constexpr int kEdgeRow = 1;
inline constexpr int l3EdgeRow = 4;
inline constexpr int belowAllEdgesRow = absorptionEdgeCount + 1;

/// Energy (keV) of edge `row` (1 to 9) of absorber Z. For light absorbers some fits are negative
/// or out of order; they are used as they stand.
float absorptionEdgeEnergy(int row, float absorberZ);

/// The row for a photon of lineEnergy (keV) in absorber Z: the first edge, scanned from K to M5,
/// whose energy is at or below the photon's; belowAllEdgesRow when every edge lies above it.
int absorptionEdgeRow(float lineEnergy, float absorberZ);

}  // namespace xq::microquant
