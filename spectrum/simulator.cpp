/*
 * Builds the expected counts of a synthetic spectrum, then turns them into a noisy one. The
 * continuum is laid down first; family profiles, sum peaks and a noise peak at 0 eV are added onto
 * the same array. Noise is drawn in a separate step, so one expectation can serve many draws.
 */
#include "spectrum/simulator.h"

#include <cmath>
#include <random>

namespace xq::spectrum {

namespace {

// Kramers' continuum (E0 - E)/E, absorbed at low energy as by a thin window: exp(-(E1/E)^3).
double continuumShape(double energyEv, double beamEv) {
    constexpr double windowEv = 700;
    if (energyEv <= 0 || energyEv >= beamEv) return 0;
    return (beamEv - energyEv) / energyEv * std::exp(-std::pow(windowEv / energyEv, 3));
}

}  // namespace

std::vector<double> expectedSpectrum(const SimulationSettings& settings, const std::vector<SimulatedFamily>& families) {
    const Calibration& c = settings.calibration;
    const double beamEv = 1000 * settings.beamKv;
    // Fixes the continuum at 1 keV: for a 20 kV beam the shape there is 19 * exp(-0.343) = 13.5,
    // so 100 counts need a scale of 7.4.
    const double scale = settings.continuumAt1KevPerChannel / continuumShape(1000, beamEv);
    std::vector<double> counts(settings.channels);
    for (std::size_t i = 0; i < counts.size(); ++i) counts[i] = scale * continuumShape(c.channelEnergyEv(double(i)), beamEv);
    for (const SimulatedFamily& simulated : families) {
        const FamilyProfile profile = familyProfile(simulated.family, c, settings.channels, settings.shape);
        for (std::size_t i = 0; i < counts.size(); ++i) counts[i] += simulated.alphaCounts * profile.counts[i];
    }
    if (settings.sumPeakCounts > 0) {
        // Pairs are ordered, so two different families count twice: alpha counts 3 and 1 give 16
        // pairs, split 9, 3 + 3 and 1.
        double pairs = 0;
        for (const SimulatedFamily& a : families)
            for (const SimulatedFamily& b : families) pairs += a.alphaCounts * b.alphaCounts;
        if (pairs > 0)
            for (const SimulatedFamily& a : families)
                for (const SimulatedFamily& b : families)
                    addLine(counts, c, a.family.alphaEnergyEv() + b.family.alphaEnergyEv(),
                            settings.sumPeakCounts * a.alphaCounts * b.alphaCounts / pairs);
    }
    if (settings.noisePeakCounts > 0) {
        // A Gaussian of its own width at 0 eV: the resolution law does not reach down there.
        const double sigma = settings.noisePeakFwhmEv / 2.3548200450309493;
        for (std::size_t i = 0; i < counts.size(); ++i) {
            // The error function's difference between a channel's two edges is the Gaussian's area
            // in it.
            const double low = c.channelEnergyEv(double(i) - 0.5) / (sigma * std::sqrt(2.0));
            const double high = c.channelEnergyEv(double(i) + 0.5) / (sigma * std::sqrt(2.0));
            counts[i] += settings.noisePeakCounts * 0.5 * (std::erf(high) - std::erf(low));
        }
    }
    return counts;
}

std::vector<double> poissonDraw(const std::vector<double>& expected, std::uint64_t drawNumber) {
    // One generator runs through the channels in order; a channel expecting nothing gets 0 without
    // drawing from it.
    std::mt19937_64 random(drawNumber);
    std::vector<double> counts(expected.size());
    for (std::size_t i = 0; i < counts.size(); ++i)
        counts[i] = expected[i] > 0 ? double(std::poisson_distribution<long long>(expected[i])(random)) : 0.0;
    return counts;
}

}  // namespace xq::spectrum
