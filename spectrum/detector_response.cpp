// sigma = FWHM / (2 sqrt(2 ln 2)); a channel i holds the energies offset + gain (i -+ 1/2).
#include "spectrum/detector_response.h"

#include <cmath>

#include "core/checked_math.h"

namespace xq::spectrum {

namespace {

constexpr double fwhmPerSigma = 2.3548200450309493;  // 2 sqrt(2 ln 2)
constexpr double tailSigmas = 6;                     // a Gaussian is drawn out to 6 sigma

// Adds `area` spread as a Gaussian at `centreEv` of width `fwhmEv` over the channels.
void addGaussian(std::vector<double>& counts, const Calibration& c, double centreEv, double fwhmEv, double area) {
    // The tails are cut at 6 sigma, where about two parts in a thousand million of the area are
    // left out, so a narrow peak costs a few dozen channels and not the whole spectrum.
    const double sigma = fwhmEv / fwhmPerSigma;
    const double scale = 1 / (sigma * std::sqrt(2.0));
    const double firstChannel = std::floor((centreEv - tailSigmas * sigma - c.offsetEv) / c.gainEv);
    const double lastChannel = std::ceil((centreEv + tailSigmas * sigma - c.offsetEv) / c.gainEv);
    const double channels = static_cast<double>(counts.size());
    // A peak wholly off the channels adds nothing, and this return must precede the casts, because
    // a negative double has no std::size_t value. One reaching from channel -3 to 5 passes and is
    // drawn from 0 to 5.
    if (lastChannel < 0 || firstChannel >= channels) return;
    const std::size_t first = static_cast<std::size_t>(std::max(0.0, firstChannel));
    const std::size_t last = static_cast<std::size_t>(std::min(channels - 1, lastChannel));
    double lower = std::erf((c.channelEnergyEv(double(first) - 0.5) - centreEv) * scale);
    // Each channel gets the difference of erf at its two edges, halved because erf runs from -1 to
    // 1. An upper edge serves as the next lower edge, so neighbours neither overlap nor leave a
    // gap.
    for (std::size_t i = first; i <= last; ++i) {
        const double upper = std::erf((c.channelEnergyEv(double(i) + 0.5) - centreEv) * scale);
        counts[i] += 0.5 * area * (upper - lower);
        lower = upper;
    }
}

}  // namespace

double fwhmAtEv(const Calibration& calibration, double energyEv) {
    const double squared =
        calibration.fwhmMnKaEv * calibration.fwhmMnKaEv + fanoSlopeEv * (energyEv - mnKaEv);
    // Written as a negated comparison so that a NaN is refused too.
    if (!(squared > 0))
        throw AnalysisError("The detector resolution has no value at " + std::to_string(energyEv) +
                            " eV with a FWHM of " + std::to_string(calibration.fwhmMnKaEv) + " eV at Mn Ka");
    return std::sqrt(squared);
}

FamilyProfile familyProfile(const FamilyLines& family, const Calibration& calibration, std::size_t channels) {
    FamilyProfile profile;
    profile.counts.assign(channels, 0.0);
    double alphaPhotopeak = 0, photopeak = 0;
    struct Peak {
        double energyEv, area;
    };
    std::vector<Peak> peaks;
    for (const XrayLine& line : family.lines) {
        const double escape = siliconEscapeFraction(line.energyEv);
        const double kept = line.weight * (1 - escape);
        if (line.alpha) alphaPhotopeak += kept;
        photopeak += kept;
        peaks.push_back({line.energyEv, kept});
        if (escape > 0) peaks.push_back({line.energyEv - siliconEscapeEv, line.weight * escape});
    }
    // Drawing waits for this second pass because the divisor, the alpha photopeak sum, is complete
    // only after every line. Peaks at or below 0 eV are skipped before their width is asked for.
    for (const Peak& peak : peaks)
        if (peak.energyEv > 0)
            addGaussian(profile.counts, calibration, peak.energyEv, fwhmAtEv(calibration, peak.energyEv),
                        peak.area / alphaPhotopeak);
    profile.familyPerAlpha = photopeak / alphaPhotopeak;
    return profile;
}

}  // namespace xq::spectrum
