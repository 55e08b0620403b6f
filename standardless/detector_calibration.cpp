/*
 * Turns measured standards into a smooth efficiency correction for a detector model.
 * calibrateDetector settles a solid angle first, because the predictions scale with it, then fits
 * each standard's spectrum and predicts the same line from the physics. The logs of measured over
 * predicted counts go to polynomialFit as a function of ln E, and the resulting coefficients
 * become the model's correction. If no solid angle was known, the constant term is moved into it
 * instead. A last pass over the points compares the scatter before and after; a standard that
 * cannot be used throws, so none is skipped silently.
 */
#include "standardless/detector_calibration.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "core/checked_math.h"
#include "spectrum/spectrum_fit.h"
#include "standardless/spectrum_analysis.h"
#include "standardless/standardless_quantifier.h"

namespace xq::standardless {

namespace {

// Weighted least squares of y on 1, x, x² ... (degree + 1 terms) by the normal equations.
std::vector<double> polynomialFit(const std::vector<double>& x, const std::vector<double>& y,
                                  const std::vector<double>& w, int degree) {
    const int m = degree + 1;
    std::vector<double> a(static_cast<std::size_t>(m * m), 0.0), b(static_cast<std::size_t>(m), 0.0);
    for (std::size_t i = 0; i < x.size(); ++i)
        for (int r = 0; r < m; ++r) {
            // At 1 keV x is 0, and pow(0, 0) is 1, so the constant term still counts that point.
            b[r] += w[i] * std::pow(x[i], r) * y[i];
            for (int c = 0; c < m; ++c) a[r * m + c] += w[i] * std::pow(x[i], r + c);
        }
    // Gaussian elimination with partial pivoting.
    for (int col = 0; col < m; ++col) {
        int pivot = col;
        // Taking the largest remaining entry as pivot keeps the factors f at or below 1 in size,
        // which limits the growth of rounding errors.
        for (int r = col + 1; r < m; ++r)
            if (std::fabs(a[r * m + col]) > std::fabs(a[pivot * m + col])) pivot = r;
        // The pivot is the largest entry left in its column, so zero here means no row can
        // determine this coefficient.
        if (a[pivot * m + col] == 0) throw AnalysisError("The standards do not determine the efficiency correction");
        for (int c = 0; c < m; ++c) std::swap(a[col * m + c], a[pivot * m + c]);
        std::swap(b[col], b[pivot]);
        for (int r = col + 1; r < m; ++r) {
            const double f = a[r * m + col] / a[col * m + col];
            for (int c = col; c < m; ++c) a[r * m + c] -= f * a[col * m + c];
            b[r] -= f * b[col];
        }
    }
    std::vector<double> coefficients(static_cast<std::size_t>(m), 0.0);
    // The matrix is now upper triangular: the last coefficient follows directly, and each earlier
    // one uses those already solved.
    for (int r = m - 1; r >= 0; --r) {
        double sum = b[r];
        for (int c = r + 1; c < m; ++c) sum -= a[r * m + c] * coefficients[c];
        coefficients[r] = sum / a[r * m + r];
    }
    return coefficients;
}

// ln(measured / predicted) of a point: a standard whose element the physics gives no counts (a
// trace in its material) is a fault named with its line and file.
double logRatio(double measured, double predicted, const CalibrationPoint& p) {
    const std::string where = "the measured over the predicted counts of " + p.line + " in " + p.label;
    return checkedLog(checkedDivide(measured, predicted, where), where);
}

}  // namespace

DetectorCalibration calibrateDetector(const detector::DetectorModel& start, const std::vector<CalibrationStandard>& standards,
                                      const CalibrationOptions& options) {
    // The sorted energies' front and back and the means over the points below rely on at least one
    // standard.
    if (standards.empty()) throw AnalysisError("No standard to calibrate the detector with");
    DetectorCalibration calibration;
    detector::DetectorModel model = start;
    // An earlier correction is dropped so that the ratios are taken against the bare model; the
    // new coefficients replace it rather than add to it.
    model.correction = {};
    bool solidAngleKnown = model.solidAngleSr.has_value();
    // The first standard that yields a solid angle settles it for all; an angle already in the
    // model takes precedence.
    for (const CalibrationStandard& s : standards)
        if (!solidAngleKnown && s.spectrum.solidAngleSr) {
            const ChosenDetector fromFile = chooseDetector(s.spectrum, model);
            if (fromFile.model.solidAngleSr) model.solidAngleSr = fromFile.model.solidAngleSr, solidAngleKnown = true;
        }
    // With 1 sr the predictions are counts per steradian, so the fitted constant can later be read
    // as the solid angle itself.
    if (!solidAngleKnown) model.solidAngleSr = 1.0;

    std::vector<double> x, y, w;
    for (const CalibrationStandard& s : standards) {
        const std::string& label = s.label;
        if (!s.spectrum.beamKv) throw AnalysisError(label + ": no #BEAMKV");
        // A value in the options overrides the file's, for all standards alike.
        const std::optional<double> takeOff = options.takeOffDeg ? options.takeOffDeg : s.spectrum.takeOffDeg;
        if (!takeOff) throw AnalysisError(label + ": no #ELEVANGLE: give --take-off");
        const std::optional<double> resolution = options.resolutionEv ? options.resolutionEv : s.spectrum.fwhmMnKaEv;
        if (!resolution) throw AnalysisError(label + ": no #FWHMMNKA: give --resolution");
        const std::optional<double> electrons = electronsOf(s.spectrum);
        if (!electrons) throw AnalysisError(label + ": the dose is needed: #LIVETIME and #PROBECUR");
        const double kv = *s.spectrum.beamKv;
        // Fit every element of the standard that shows a line, measure the calibrating one.
        const xpp::Material material = s.material.empty() ? xpp::pureElement(s.atomicNumber) : s.material;
        std::vector<spectrum::FamilyLines> families;
        // Constituents without a usable line are passed over, so this is an index into families,
        // not into material; fit.lines has the same order.
        std::size_t measuredAt = 0;
        bool found = false;
        for (const xpp::Constituent& c : material) {
            const auto family = quantifiedFamily(c.atomicNumber, kv);
            if (!family) continue;
            if (c.atomicNumber == s.atomicNumber) measuredAt = families.size(), found = true;
            families.push_back(spectrum::lineFamilyOf(c.atomicNumber, *family));
        }
        if (!found) throw AnalysisError(label + ": " + xpp::symbolOf(s.atomicNumber) + " has no line the beam excites");
        const spectrum::SpectrumFit fit =
            spectrum::fitSpectrum(s.spectrum.counts, families, {s.spectrum.offsetEv, s.spectrum.gainEv, *resolution}, true);
        const spectrum::LineIntensity& measured = fit.lines[measuredAt];
        const xpp::XrayLine line{s.atomicNumber, families[measuredAt].family, xpp::LineBranch::alpha};
        // The negated comparisons also reject NaN. A line of 250 counts with sigma 100 fails,
        // being below 3 sigma = 300.
        if (!(measured.intensity > 0) || !(measured.sigma > 0) || measured.intensity < 3 * measured.sigma)
            throw AnalysisError(label + ": " + xpp::nameOf(line) + " has no counts to calibrate with");

        StandardlessSetup setup;
        // With a single line requested, index 0 below is that line in both pureElements and
        // predictedValues.
        setup.lines = {{line, std::nullopt}};
        setup.conditions = {kv, *takeOff};
        setup.detector = model;
        setup.electrons = electrons;
        setup.macTable = options.macTable;
        const StandardlessQuantifier q(setup);
        CalibrationPoint p;
        p.atomicNumber = s.atomicNumber;
        p.line = xpp::nameOf(line);
        p.label = label;
        p.energyKeV = q.pureElements()[0].parameters.energyKeV;
        p.beamKv = kv;
        p.measured = measured.intensity;
        p.sigma = measured.sigma;
        p.predicted = predictedValues(q, material)[0];
        calibration.points.push_back(p);
        x.push_back(std::log(p.energyKeV));
        // In logs the factor exp(c0 + c1 x + c2 x²) is linear in its coefficients, so least
        // squares solves it directly.
        y.push_back(logRatio(p.measured, p.predicted, p));
        w.push_back(1.0);  // the counting error is far below the spread of the physics between lines
    }
    std::vector<double> energies;
    for (const CalibrationPoint& p : calibration.points) energies.push_back(p.energyKeV);
    std::sort(energies.begin(), energies.end());
    // Lines within 0.01 keV count as one energy, since a slope between them would only follow
    // their scatter. Energies 1.740, 1.741 and 8.040 give 2 distinct values, hence degree 1.
    const int distinct =
        static_cast<int>(std::unique(energies.begin(), energies.end(),
                                     [](double a, double b) { return std::fabs(a - b) < 0.01; }) - energies.begin());
    const int degree = std::min(2, distinct - 1);
    std::vector<double> c = polynomialFit(x, y, w, degree);
    if (!solidAngleKnown) {
        // x is 0 at 1 keV, so c0 is the log ratio there: c0 = -4.605 gives about 0.01 sr.
        model.solidAngleSr = checkedExp(c[0], "the detector's fitted solid angle");
        // The detector file holds no larger solid angle: counts beyond it come from a dose the
        // files understate (a probe current in the wrong unit), not from the detector.
        if (!(*model.solidAngleSr > 0 && *model.solidAngleSr <= detector::fullSolidAngleSr)) {
            char sr[32];
            std::snprintf(sr, sizeof sr, "%.6g", *model.solidAngleSr);
            throw AnalysisError("The standards' counts need a solid angle of " + std::string(sr) +
                                " sr, beyond the 4 pi sr about the specimen: check their dose (#LIVETIME, #PROBECUR)");
        }
        // The constant now sits in the solid angle; leaving it in the correction too would apply
        // it twice.
        c[0] = 0;
        calibration.notes.push_back("no solid angle known: the fitted constant is the detector's solid angle, " +
                                    std::to_string(*model.solidAngleSr) + " sr");
    }
    model.correction = {c, energies.front(), energies.back()};
    model.name = options.name.empty() ? start.name + " (corrected to " + std::to_string(standards.size()) + " standards)"
                                      : options.name;
    double before = 0, after = 0;
    for (CalibrationPoint& p : calibration.points) {
        // The predictions were made at 1 sr if the angle was unknown, so they are scaled by the
        // fitted one; otherwise the angle cancels and only the correction remains.
        const double factor = model.correction.factor(p.energyKeV) * *model.solidAngleSr / (solidAngleKnown ? *model.solidAngleSr : 1.0);
        p.corrected = p.predicted * factor;
        // With an unknown solid angle this includes the whole constant: a fitted 0.01 sr alone
        // gives an rmsBefore near 4.6, so it does not measure the model's shape error.
        before += std::pow(logRatio(p.measured, p.predicted, p), 2);
        after += std::pow(logRatio(p.measured, p.corrected, p), 2);
    }
    calibration.rmsBefore = std::sqrt(before / static_cast<double>(calibration.points.size()));
    calibration.rmsAfter = std::sqrt(after / static_cast<double>(calibration.points.size()));
    calibration.detector = model;
    return calibration;
}

}  // namespace xq::standardless
