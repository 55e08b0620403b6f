/*
 * Builds comparable spectra from EMSA data: required keywords are checked and turned into a dose,
 * parts of one standard are added channel by channel, and counts can be moved onto another
 * spectrum's channels. Summing takes its first part as the reference for conditions and channels,
 * checks each later part against it and resamples where the channels differ. One shared check
 * serves both the summing and the comparison of unknown with standard, and differs only in the
 * opening words of its message.
 */
#include "standards/measured_spectrum.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "core/checked_math.h"

namespace xq::standards {

namespace {

// Six significant digits, so two values that differ only beyond that look the same in a message.
std::string number(double value) {
    char text[32];
    std::snprintf(text, sizeof text, "%.6g", value);
    return text;
}

// The finiteness test is needed as well as the sign test, since infinity is above 0 and would pass
// into the dose. A missing keyword and an unusable value get different messages.
double positiveKeyword(const std::optional<double>& value, const std::string& label, const char* keyword, const char* meaning) {
    if (!value) throw AnalysisError(label + ": no #" + std::string(keyword) + " (" + meaning + ")");
    if (!std::isfinite(*value) || !(*value > 0))
        throw AnalysisError(label + ": #" + std::string(keyword) + " is " + number(*value) + "; it must be above 0");
    return *value;
}

void checkSameConditions(const MeasuredSpectrum& a, const MeasuredSpectrum& b, const std::string& what) {
    // Relative to the higher beam energy: with 1e-3, spectra near 20 kV may differ by about 0.02
    // kV.
    if (std::fabs(a.beamKv - b.beamKv) > beamEnergyTolerance * std::max(a.beamKv, b.beamKv))
        throw AnalysisError(what + " at different beam energies: " + a.label + " at " + number(a.beamKv) + " kV, " +
                            b.label + " at " + number(b.beamKv) + " kV");
    // The angle is optional in a file, so it is compared only when both spectra state it; a
    // missing one does not refuse the pair.
    if (a.takeOffDeg && b.takeOffDeg && std::fabs(*a.takeOffDeg - *b.takeOffDeg) > takeOffToleranceDeg)
        throw AnalysisError(what + " at different take-off angles: " + a.label + " at " + number(*a.takeOffDeg) +
                            " degrees, " + b.label + " at " + number(*b.takeOffDeg) + " degrees");
    // Energies are linear in the channel: the largest difference is at a's first or last channel.
    const double last = static_cast<double>(a.counts.size()) - 1;
    // Both ends are needed because an offset and a gain difference can cancel in between. Offsets
    // 0 and -4 eV with gains 10 and 10.01 eV over 2048 channels differ by 4 eV at the first
    // channel and by -16.47 eV at the last, so 16.47 counts.
    const double atFirst = a.offsetEv - b.offsetEv;
    const double atLast = atFirst + (a.gainEv - b.gainEv) * last;
    const double largest = std::max(std::fabs(atFirst), std::fabs(atLast));
    if (largest > calibrationToleranceChannels * std::min(a.gainEv, b.gainEv))
        throw AnalysisError(what + " with different energy calibrations: " + a.label + " offset " +
                            number(a.offsetEv) + " eV, " + number(a.gainEv) + " eV per channel; " + b.label +
                            " offset " + number(b.offsetEv) + " eV, " + number(b.gainEv) +
                            " eV per channel (channels differ by up to " + number(largest) + " eV)");
}

}  // namespace

MeasuredSpectrum measuredSpectrum(const spectrum::EmsaSpectrum& file, const std::string& label, DoseRule rule) {
    MeasuredSpectrum s;
    s.label = label;
    s.counts = file.counts;
    s.offsetEv = file.offsetEv;
    s.gainEv = file.gainEv;
    s.beamKv = positiveKeyword(file.beamKv, label, "BEAMKV", "beam energy, kV");
    s.takeOffDeg = file.takeOffDeg;
    s.fwhmMnKaEv = file.fwhmMnKaEv;
    s.liveTimeS = positiveKeyword(file.liveTimeS, label, "LIVETIME", "live time, s, needed for the dose");
    // 60 s at 0.5 nA gives a dose of 30 nA s, or 60 s under the live-time rule, which does not
    // look at the probe current. Doses from the two rules have different units, so spectra to be
    // compared need the same rule.
    if (rule == DoseRule::liveTimeOnly) {
        s.dose = s.liveTimeS;
    } else {
        const std::optional<double> current = file.probeCurrentNa;
        if (!current)
            throw AnalysisError(label +
                                ": no #PROBECUR (probe current, nA, needed for the dose = live time x probe "
                                "current); --dose-from-counts normalises to the live time alone");
        s.dose = s.liveTimeS * positiveKeyword(current, label, "PROBECUR", "probe current, nA");
    }
    return s;
}

MeasuredSpectrum summedSpectrum(const std::vector<MeasuredSpectrum>& parts) {
    if (parts.empty()) throw AnalysisError("No spectrum to sum");
    // The first part is copied whole, so its beam energy, offset and width stand for the sum.
    MeasuredSpectrum sum = parts.front();
    for (std::size_t p = 1; p < parts.size(); ++p) {
        checkSameConditions(parts.front(), parts[p], "Spectra of one standard measured");
        // Resampling alters the counts slightly, so a part already on the same channels is added
        // untouched. Either way the part has as many channels as the sum, which the loop below
        // relies on.
        const MeasuredSpectrum part = sameChannels(parts.front(), parts[p]) ? parts[p] : onChannelsOf(parts[p], parts.front());
        for (std::size_t i = 0; i < sum.counts.size(); ++i) sum.counts[i] += part.counts[i];
        sum.liveTimeS += part.liveTimeS;
        sum.dose += part.dose;
        sum.label += "+" + part.label;
        // The first part that states a value supplies it; later ones do not replace it.
        if (!sum.takeOffDeg) sum.takeOffDeg = part.takeOffDeg;
        if (!sum.fwhmMnKaEv) sum.fwhmMnKaEv = part.fwhmMnKaEv;
    }
    return sum;
}

bool sameChannels(const MeasuredSpectrum& a, const MeasuredSpectrum& b) {
    if (a.counts.size() != b.counts.size()) return false;
    const double last = static_cast<double>(a.counts.size()) - 1;
    const double atFirst = a.offsetEv - b.offsetEv, atLast = atFirst + (a.gainEv - b.gainEv) * last;
    // Far stricter than the tolerance for comparing conditions, as it decides whether counts may
    // be added index by index: at 10 eV per channel the limit is 0.00001 eV anywhere in the range.
    return std::max(std::fabs(atFirst), std::fabs(atLast)) <= 1e-6 * std::min(a.gainEv, b.gainEv);
}

namespace {

// Lanczos kernel of three lobes: interpolates sampled peaks a few channels wide without widening
// them, as sharing counts between overlapping channels would.
constexpr int lanczosLobes = 3;
double lanczos(double x) {
    // The formula below would be 0 / 0 here. At other whole numbers the sine makes the weight
    // practically 0, so a new channel lying exactly on an old one takes over its count.
    if (x == 0) return 1;
    if (std::fabs(x) >= lanczosLobes) return 0;
    const double pi = 3.14159265358979323846;
    const double px = pi * x;
    return lanczosLobes * std::sin(px) * std::sin(px / lanczosLobes) / (px * px);
}

}  // namespace

MeasuredSpectrum onChannelsOf(const MeasuredSpectrum& spectrum, const MeasuredSpectrum& target) {
    MeasuredSpectrum moved = spectrum;
    moved.offsetEv = target.offsetEv;
    moved.gainEv = target.gainEv;
    moved.counts.assign(target.counts.size(), 0.0);
    const auto n = static_cast<long>(spectrum.counts.size());
    // Going from 10 eV to 20 eV channels gives a ratio of 2: each new channel spans twice the
    // energy and so holds about twice the counts.
    const double widthRatio = target.gainEv / spectrum.gainEv;  // counts per channel scale with its width
    for (std::size_t i = 0; i < moved.counts.size(); ++i) {
        // The new channel's centre in the old channels.
        const double x = (target.channelEnergyEv(static_cast<double>(i)) - spectrum.offsetEv) / spectrum.gainEv;
        // Channel centres are whole numbers, so the old spectrum covers -0.5 to n - 0.5; a new
        // centre outside that keeps the 0 assigned above.
        if (x < -0.5 || x > static_cast<double>(n) - 0.5) continue;
        const auto centre = static_cast<long>(std::floor(x));
        // The kernel's weights at a fractional position add up to 1 only nearly: normalised, so that a
        // flat spectrum stays flat.
        double sum = 0, weights = 0;
        // Six old channels around x: for x = 10.3 they are 8 to 13, at distances from 2.3 below to
        // 2.7 above, all within the kernel's three lobes.
        for (long j = centre - lanczosLobes + 1; j <= centre + lanczosLobes; ++j) {
            const long k = std::clamp(j, 0L, n - 1);  // the edges repeated
            // The distance uses j, not the clamped k, so beyond an edge the weights keep their
            // shape and only the count is borrowed from the edge channel.
            const double w = lanczos(x - static_cast<double>(j));
            sum += w * spectrum.counts[static_cast<std::size_t>(k)];
            weights += w;
        }
        // The kernel has negative lobes, so a new count next to a sharp step can come out slightly
        // below 0.
        moved.counts[i] = widthRatio * sum / weights;
    }
    return moved;
}

// The order of the arguments matters: the calibration difference is taken over the unknown's
// channels, as the shared check uses the length of its first spectrum.
void checkComparable(const MeasuredSpectrum& unknown, const MeasuredSpectrum& standard) {
    checkSameConditions(unknown, standard, "Unknown and standard measured");
}

}  // namespace xq::standards
