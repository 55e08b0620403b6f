// sigma = FWHM / (2 sqrt(2 ln 2)); a channel i holds the energies offset + gain (i -+ 1/2).
// Legend: y = E - E0 (eV), the energy below or above the line; beta the tail's decay length (eV).
// The tail is an exponential exp(y / beta) below E0 drawn by the Gaussian; its distribution
// function is Phi(y / sigma) + exp(y / beta + sigma^2 / (2 beta^2)) Phi(-y / sigma - sigma / beta).
// The shelf is flat from 0 to E0, its upper edge drawn by the Gaussian.
#include "spectrum/detector_response.h"

#include <algorithm>
#include <cmath>

#include "core/checked_math.h"

namespace xq::spectrum {

namespace {

constexpr double fwhmPerSigma = 2.3548200450309493;  // 2 sqrt(2 ln 2)
constexpr double tailSigmas = 6;                     // a Gaussian is drawn out to 6 sigma
constexpr double tailLengths = 18;                   // an exponential tail out to 18 decay lengths
constexpr double largestChargeLoss = 0.5;            // tail and shelf together hold at most half a line
constexpr double sqrtPi = 1.7724538509055160;
constexpr double sqrt2 = 1.4142135623730951;

// The channels [first, last] that energies [lowEv, highEv] touch, or false when none.
bool channelSpan(const Calibration& c, std::size_t channels, double lowEv, double highEv, std::size_t& first,
                 std::size_t& last) {
    const double lo = std::floor((lowEv - c.offsetEv) / c.gainEv + 0.5);
    const double hi = std::ceil((highEv - c.offsetEv) / c.gainEv - 0.5);
    const double n = static_cast<double>(channels);
    if (!(hi >= 0) || !(lo < n) || hi < lo) return false;
    first = static_cast<std::size_t>(std::max(0.0, lo));
    last = static_cast<std::size_t>(std::min(n - 1, hi));
    return true;
}

// Adds area x (F(upper edge) - F(lower edge)) to each channel of [first, last].
template <typename Distribution>
void addDifferences(std::vector<double>& counts, const Calibration& c, std::size_t first, std::size_t last,
                    double area, const Distribution& F) {
    double lower = F(c.channelEnergyEv(double(first) - 0.5));
    for (std::size_t i = first; i <= last; ++i) {
        const double upper = F(c.channelEnergyEv(double(i) + 0.5));
        counts[i] += area * (upper - lower);
        lower = upper;
    }
}

double normalDistribution(double x) { return 0.5 * std::erfc(-x / sqrt2); }

// exp(a) Phi(-w) with a = y / beta + sigma^2 / (2 beta^2) and w = y / sigma + sigma / beta, without
// overflow: for large w it is exp(-y^2 / (2 sigma^2)) erfcx(w / sqrt 2) / 2, by the asymptotic series.
double tailTerm(double y, double sigma, double beta) {
    const double w = y / sigma + sigma / beta;
    const double z = w / sqrt2;
    if (z < 5) return std::exp(y / beta + sigma * sigma / (2 * beta * beta)) * 0.5 * std::erfc(z);
    const double z2 = z * z;
    const double erfcx = (1 - 1 / (2 * z2) + 3 / (4 * z2 * z2) - 15 / (8 * z2 * z2 * z2)) / (z * sqrtPi);
    return 0.5 * std::exp(-y * y / (2 * sigma * sigma)) * erfcx;
}

// The integral of erfc: u erfc(u) - exp(-u^2) / sqrt(pi).
double erfcIntegral(double u) { return u * std::erfc(u) - std::exp(-u * u) / sqrtPi; }

}  // namespace

double fwhmAtEv(const Calibration& calibration, double energyEv) {
    const double squared =
        calibration.fwhmMnKaEv * calibration.fwhmMnKaEv + fanoSlopeEv * (energyEv - mnKaEv);
    if (!(squared > 0))
        throw AnalysisError("The detector resolution has no value at " + std::to_string(energyEv) +
                            " eV with a FWHM of " + std::to_string(calibration.fwhmMnKaEv) + " eV at Mn Ka");
    return std::sqrt(squared);
}

double LineShape::tailShareAt(double energyEv) const {
    if (!(tailAt1Kev > 0) || !(energyEv > 0)) return 0;
    const double tail = tailAt1Kev * std::pow(1000 / energyEv, tailPower);
    const double shelf = shelfAt1Kev > 0 ? shelfAt1Kev * std::pow(1000 / energyEv, tailPower) : 0;
    return tail + shelf > largestChargeLoss ? largestChargeLoss * tail / (tail + shelf) : tail;
}

double LineShape::shelfShareAt(double energyEv) const {
    if (!(shelfAt1Kev > 0) || !(energyEv > 0)) return 0;
    const double shelf = shelfAt1Kev * std::pow(1000 / energyEv, tailPower);
    const double tail = tailAt1Kev > 0 ? tailAt1Kev * std::pow(1000 / energyEv, tailPower) : 0;
    return tail + shelf > largestChargeLoss ? largestChargeLoss * shelf / (tail + shelf) : shelf;
}

void addLine(std::vector<double>& counts, const Calibration& c, double centreEv, double area, const LineShape& shape) {
    const double sigma = fwhmAtEv(c, centreEv) / fwhmPerSigma;
    const double tail = shape.tailShareAt(centreEv), shelf = shape.shelfShareAt(centreEv);
    const double gaussian = 1 - tail - shelf;
    std::size_t first = 0, last = 0;
    if (channelSpan(c, counts.size(), centreEv - tailSigmas * sigma, centreEv + tailSigmas * sigma, first, last))
        addDifferences(counts, c, first, last, gaussian * area,
                       [&](double e) { return normalDistribution((e - centreEv) / sigma); });
    if (tail > 0) {
        const double beta = std::max(1e-3, shape.tailLengthSigmas) * sigma;
        if (channelSpan(c, counts.size(), centreEv - tailLengths * beta - tailSigmas * sigma,
                        centreEv + tailSigmas * sigma, first, last))
            addDifferences(counts, c, first, last, tail * area, [&](double e) {
                const double y = e - centreEv;
                return normalDistribution(y / sigma) + tailTerm(y, sigma, beta);
            });
    }
    if (shelf > 0 && channelSpan(c, counts.size(), 0, centreEv + tailSigmas * sigma, first, last)) {
        const double scale = sqrt2 * sigma / 2 / centreEv;
        addDifferences(counts, c, first, last, shelf * area, [&](double e) {
            return scale * erfcIntegral((std::max(0.0, e) - centreEv) / (sqrt2 * sigma));
        });
    }
}

FamilyProfile familyProfile(const FamilyLines& family, const Calibration& calibration, std::size_t channels,
                            const LineShape& shape, const Efficiency& efficiency) {
    FamilyProfile profile;
    profile.counts.assign(channels, 0.0);
    const double alphaEfficiency = efficiency ? efficiency(family.alphaEnergyEv()) : 1;
    double alphaPhotopeak = 0, photopeak = 0;
    struct Peak {
        double energyEv, area;
        bool photopeak;
    };
    std::vector<Peak> peaks;
    for (const XrayLine& line : family.lines) {
        const double recorded =
            efficiency ? line.weight * checkedDivide(efficiency(line.energyEv), alphaEfficiency,
                                                     "the detector efficiency within " + elementSymbol(family.atomicNumber) +
                                                         " " + letterOf(family.family))
                       : line.weight;
        const double escape = siliconEscapeFraction(line.energyEv);
        const double kept = recorded * (1 - escape);
        if (line.alpha) alphaPhotopeak += kept;
        photopeak += kept;
        peaks.push_back({line.energyEv, kept, true});
        if (escape > 0) peaks.push_back({line.energyEv - siliconEscapeEv, recorded * escape, false});
    }
    for (const Peak& peak : peaks)
        if (peak.energyEv > 0)
            addLine(profile.counts, calibration, peak.energyEv, peak.area / alphaPhotopeak,
                    peak.photopeak ? shape : LineShape{});
    profile.familyPerAlpha = photopeak / alphaPhotopeak;
    return profile;
}

}  // namespace xq::spectrum
