// From k-ratios measured against standards, with their sigmas, to a composition: the XPP
// correction with each standard's own composition, the sigmas carried through the correction,
// atomic and oxide per cents, the analytical total, and the warnings an analyst reads first.
#pragma once

#include <optional>
#include <span>
#include <string>
#include <vector>

#include "xpp/xpp.h"

namespace xq::standards {

/// A measured k-ratio and its one-sigma uncertainty.
struct KRatio {
    double value = 0;
    double sigma = 0;
};

/// An analytical total outside these bounds (mass fractions) is named in a warning.
inline constexpr double lowestGoodTotal = 0.98;
inline constexpr double highestGoodTotal = 1.02;

struct CompositionOptions {
    /// Mass fractions scaled to add up to this (1 for 100 %); none: as the correction gives them.
    std::optional<double> normaliseTo;
    /// Oxygen atoms per atom of each element, for the oxide per cents (0 or absent: no oxide).
    std::vector<xpp::OxygenRatio> oxideRatios;
    /// Whether the warnings are formed (a map's pixels, whose warnings are not kept, form none).
    bool warnings = true;
};

/// One element of a composition.
struct ElementComposition {
    int atomicNumber = 0;
    xpp::ElementOrigin origin = xpp::ElementOrigin::measured;
    KRatio kRatio;                   ///< measured elements
    float zFactor = 1, aFactor = 1, fFactor = 1;  ///< specimen against standard
    double massFraction = 0;         ///< normalised when asked
    double massFractionSigma = 0;    ///< from the k-ratios' sigmas through the correction
    double atomicPercent = 0;
    std::optional<double> oxidePercent;  ///< elements with an oxygen ratio
};

struct Composition {
    std::vector<ElementComposition> elements;  ///< measured in line order, by difference, oxygen
    double analyticalTotal = 0;      ///< sum of the mass fractions before any normalisation
    double analyticalTotalSigma = 0;
    std::optional<double> oxideTotal;  ///< sum of the oxide per cents, when there are any
    int iterations = 0;
    std::vector<std::string> warnings;
};

/// The composition of the measured k-ratios (one per line of the quantifier). A negative k-ratio
/// enters the correction as 0 with a warning. The sigma of every mass fraction is formed from the
/// k-ratios' sigmas through the whole correction, by its slopes in each k-ratio at the composition
/// found (the slope of the iteration's fixed point, Quantifier::quantify). Warnings: a k-ratio
/// above what a pure element would give against its standard (by more than 3 sigma and 2 %),
/// and a total outside 98-102 %.
Composition compositionOf(const xpp::Quantifier& quantifier, std::span<const KRatio> kRatios,
                          const CompositionOptions& options);

/// The atomic and oxide per cents of one element of a composition.
struct ElementShares {
    double atomicPercent = 0;
    std::optional<double> oxidePercent;  ///< elements other than oxygen with an oxygen ratio above 0
};

/// The atomic per cent of each element, 100 (w / A) / sum of (w / A), and the oxide per cent of
/// each element other than oxygen with an oxygen ratio r above 0, 100 w (1 + r A(O) / A), from
/// the mass fractions w as given (normalised or not) and the atomic weights A of xpp/atomic_data.h.
/// The one rule of every XPP composition, whether k-ratios came from standards or not.
std::vector<ElementShares> sharesOf(std::span<const int> atomicNumbers, std::span<const double> massFractions,
                                    std::span<const xpp::OxygenRatio> oxygenRatios);

/// Mean and standard deviation of one element over several analyses.
struct ElementSpread {
    int atomicNumber = 0;
    double meanMassFraction = 0;
    double sdMassFraction = 0;   ///< sample standard deviation (n - 1); 0 for one analysis
    double meanKRatio = 0;
    double sdKRatio = 0;
    double meanAtomicPercent = 0;
};
struct CompositionSpread {
    std::size_t analyses = 0;
    std::vector<ElementSpread> elements;
    double meanTotal = 0;
    double sdTotal = 0;
};

/// Means and standard deviations per element over analyses of the same elements.
CompositionSpread spreadOf(const std::vector<Composition>& compositions);

}  // namespace xq::standards
