// Reed's characteristic fluorescence. Legend: A the element of the measured line (edge EcA,
// jump ratio rA), B an exciting element, L one of B's lines (energy EL, radiative rate w, shell
// fluorescence yield omega), mu_L the specimen's coefficient for L, u and v the reduced
// absorption of the emerging and of the incident radiation, S the ratio of ionisation depths.
//
// Which lines of which elements excite a line, with their yields, rates, depth ratios and
// coefficients, is settled when the model is prepared; a material adds its fractions.
#include "xpp/reed_fluorescence.h"

#include <cmath>
#include <limits>
#include <numbers>

#include "core/checked_math.h"
#include "xpp/phi_rho_z.h"
#include "xpp/prepared_emission.h"

namespace xq::xpp {

namespace {

struct ExcitingShell {
    Shell shell;
    LineFamily family;
    Transition lines[4];
    int lineCount;
};

constexpr ExcitingShell excitingShells[] = {
    {Shell::K, LineFamily::K, {Transition::KL3, Transition::KL2, Transition::KM3, Transition::KM2}, 4},
    {Shell::L3, LineFamily::L, {Transition::L3M5, Transition::L3M4, Transition::L3N5, Transition::L3N5}, 3},
    {Shell::L2, LineFamily::L, {Transition::L2M4, Transition::L2N4, Transition::L2N4, Transition::L2N4}, 2},
};

// U ln U - U + 1, the depth integral of ionisation at overvoltage U.
double ionisationDepth(double U) {
    return U * std::log(U) - U + 1.0;
}

constexpr double none = std::numeric_limits<double>::quiet_NaN();

}  // namespace

double familyFactor(LineFamily excitedFamily, LineFamily excitingFamily) {
    if (excitedFamily == LineFamily::M) return excitingFamily == LineFamily::M ? 1.0 : 0.02;
    if (excitedFamily == excitingFamily) return 1.0;
    if (excitedFamily == LineFamily::K && excitingFamily == LineFamily::L) return 1.0 / 0.24;
    if (excitedFamily == LineFamily::L && excitingFamily == LineFamily::K) return 0.24;
    return 0.0;
}

std::vector<PreparedEmission::ExcitingLine> PreparedEmission::excitingLinesOf(int zB) const {
    const double E0 = conditions_.beamEnergyKeV;
    std::vector<ExcitingLine> lines;
    for (const ExcitingShell& shellB : excitingShells) {
        const auto EcB = edgeEnergyIfAny(zB, shellB.shell);
        if (!EcB || !(*EcB < E0)) continue;
        const auto omega = fluorescenceYieldIfAny(zB, shellB.shell);
        if (!omega) continue;
        const double UB = E0 / *EcB;
        for (int i = 0; i < shellB.lineCount; ++i) {
            const auto EL = transitionEnergyIfAny(zB, shellB.lines[i]);
            if (!EL) continue;
            const auto w = radiativeRateIfAny(zB, shellB.lines[i]);
            if (!w) continue;
            ExcitingLine x;
            x.family = shellB.family;
            x.energy = *EL;
            x.yield = *omega;
            x.rate = *w;
            x.depth = ionisationDepth(UB);
            lines.push_back(std::move(x));
        }
    }
    return lines;
}

void PreparedEmission::prepareFluorescence(Line& l) {
    const XrayLine& line = l.line;
    l.reedWhere = "the fluorescence of " + nameOf(line);
    l.reedFirst.assign(elements_.size() + 1, 0);
    if (l.edgeFault || !l.excited) return;
    const int zA = line.atomicNumber;
    const Shell shellA = ionisedShell(line);
    const double EcA = l.Ec;
    const double E0 = conditions_.beamEnergyKeV;
    const auto rAValue = edgeEnergyIfAny(zA, shellA) ? jumpRatioIfAny(zA, shellA) : std::nullopt;
    if (!rAValue || *rAValue <= 1.0) return;
    l.fluoresces = true;
    const double rA = *rAValue;
    l.jumpFactor = (rA - 1.0) / rA;
    l.lenardDivisor = std::pow(E0, 1.65) - std::pow(EcA, 1.65);
    try {
        l.lenard = checkedDivide(4.5e5, l.lenardDivisor, l.reedWhere);
    } catch (const AnalysisError& error) {
        l.lenardFault = error.what();
    }
    const double UA = E0 / EcA;
    const double depthA = ionisationDepth(UA);
    try {
        l.ownWeight = atomicWeight(zA);
    } catch (const AnalysisError&) {
        l.ownWeight = none;
    }
    for (std::size_t e = 0; e < elements_.size(); ++e) {
        l.reedFirst[e] = l.reed.size();
        const int zB = elements_[e].atomicNumber;
        if (zB == zA) continue;
        for (std::size_t x = excitingFirst_[e]; x < excitingFirst_[e + 1]; ++x) {
            const ExcitingLine& exciting = excitingLines_[x];
            const double P = familyFactor(line.family, exciting.family);
            if (P == 0.0 || !(exciting.energy > EcA)) continue;
            ReedTerm term;
            term.excitingLine = x;
            term.halfFamilyFactor = P * 0.5;
            term.depthRatio = exciting.depth / depthA;
            try {
                term.ownMac = massAbsorptionAt(exciting.energy, zA, table_);
            } catch (const AnalysisError&) {
                term.ownMac = none;
            }
            term.weightRatio = l.ownWeight / elements_[e].atomicWeight;  // NaN where either is missing
            l.reed.push_back(term);
        }
    }
    l.reedFirst[elements_.size()] = l.reed.size();
}

void PreparedEmission::formExcitingAbsorption(MaterialTerms& t) const {
    t.excitingAbsorption.resize(excitingLines_.size());
    for (const std::size_t e : t.present)
        for (std::size_t x = excitingFirst_[e]; x < excitingFirst_[e + 1]; ++x) {
            if (!excitingUsed_[x]) continue;
            const ExcitingLine& exciting = excitingLines_[x];
            double muL = 0;
            for (std::size_t j = 0; j < t.present.size(); ++j) muL += t.fractions[j] * exciting.macs[t.present[j]];
            t.excitingAbsorption[x] = muL;
        }
}

double PreparedEmission::fluorescence(const MaterialTerms& t, std::size_t line, EmissionParts* parts) const {
    if (!t.anyPositive) throw AnalysisError("No element of the material has a positive mass fraction");
    const Line& l = lines_[line];
    if (l.edgeFault) throw AnalysisError(*l.edgeFault);
    if (parts) {
        parts->gammaByFraction.assign(elements_.size(), 0.0);
        parts->gammaByAbsorption.assign(l.reed.size(), 0.0);
        parts->gammaByLineAbsorption = 0;
    }
    if (!l.excited || !l.fluoresces) return 0.0;
    const int zA = l.line.atomicNumber;
    const std::string& where = l.reedWhere;
    const double cscPsi = cscTakeOff_;
    // The specimen's coefficient for the line, of the fractions normalised once more.
    double muLine = 0;
    for (std::size_t i = 0; i < t.presentAgain.size(); ++i) {
        const std::size_t e = t.presentAgain[i];
        muLine += t.fractionsAgain[i] * lineMac(l, e);
    }
    if (l.lenardFault) throw AnalysisError(*l.lenardFault);
    const double lenard = l.lenard;
    const double AA = std::isnan(l.ownWeight) ? atomicWeight(zA) : l.ownWeight;

    // The pieces of one term: the exciting line's absorption by A and by the material, the
    // weight ratio, and ln(1 + u)/u, ln(1 + v)/v with u and v.
    struct Pieces {
        double muLA, weightRatio, u, v, byU, byV;
    };
    const auto piecesOf = [&](std::size_t e, const ReedTerm& term, const ExcitingLine& x, double muL) {
        Pieces p;
        p.muLA = std::isnan(term.ownMac) ? massAbsorptionAt(x.energy, zA, table_) : term.ownMac;
        p.u = checkedDivide(muLine * cscPsi, muL, where);
        p.v = checkedDivide(lenard, muL, where);
        p.weightRatio = std::isnan(term.weightRatio) ? AA / atomicWeight(elements_[e].atomicNumber) : term.weightRatio;
        p.byU = checkedDivide(checkedLog(1.0 + p.u, where), p.u, where);
        p.byV = checkedDivide(checkedLog(1.0 + p.v, where), p.v, where);
        return p;
    };
    // The term without its exciting element's fraction.
    const auto factorOf = [&](const ReedTerm& term, const ExcitingLine& x, double muL, const Pieces& p) {
        return term.halfFamilyFactor * (p.muLA / muL) * l.jumpFactor * x.yield * x.rate * p.weightRatio *
               term.depthRatio;
    };
    const auto absorptionOf = [&](const ExcitingLine& x) {
        double muL = 0;
        for (std::size_t j = 0; j < t.present.size(); ++j) muL += t.fractions[j] * excitingMac(x, t.present[j]);
        return muL;
    };

    double gamma = 0;
    for (std::size_t i = 0; i < t.present.size(); ++i) {
        const std::size_t e = t.present[i];
        const double fraction = t.fractions[i];
        for (std::size_t r = l.reedFirst[e]; r < l.reedFirst[e + 1]; ++r) {
            const ReedTerm& term = l.reed[r];
            const ExcitingLine& x = excitingLines_[term.excitingLine];
            double muL = t.excitingAbsorption[term.excitingLine];
            // A coefficient missing: the sum formed again, asking the table, which names it.
            if (std::isnan(muL)) muL = absorptionOf(x);
            const Pieces p = piecesOf(e, term, x, muL);
            gamma += term.halfFamilyFactor * fraction * (p.muLA / muL) * l.jumpFactor * x.yield * x.rate *
                     p.weightRatio * term.depthRatio * (p.byU + p.byV);
            if (parts) {
                // d/dmuL of ln(1 + u)/u + ln(1 + v)/v, u and v inversely proportional to muL, and
                // d/dmuLine of ln(1 + u)/u, u proportional to muLine.
                const double factor = factorOf(term, x, muL, p);
                parts->gammaByFraction[e] += factor * (p.byU + p.byV);
                parts->gammaByAbsorption[r] = -fraction * factor / muL * (1.0 / (1.0 + p.u) + 1.0 / (1.0 + p.v));
                parts->gammaByLineAbsorption += fraction * factor * (1.0 / (1.0 + p.u) - p.byU) / muLine;
            }
        }
    }
    if (!std::isfinite(gamma)) throw AnalysisError("Overflow in " + where);
    if (parts) {
        // An element absent excites the line once its fraction grows: the slopes in its fraction.
        std::size_t next = 0;
        for (std::size_t e = 0; e < elements_.size(); ++e) {
            if (next < t.present.size() && t.present[next] == e) {
                ++next;
                continue;
            }
            for (std::size_t r = l.reedFirst[e]; r < l.reedFirst[e + 1]; ++r) {
                const ReedTerm& term = l.reed[r];
                const ExcitingLine& x = excitingLines_[term.excitingLine];
                const double muL = absorptionOf(x);
                const Pieces p = piecesOf(e, term, x, muL);
                parts->gammaByFraction[e] += factorOf(term, x, muL, p) * (p.byU + p.byV);
            }
        }
    }
    return gamma;
}

double reedFluorescence(const Material& material, const XrayLine& line, double beamEnergyKeV,
                        double takeOffDeg, MacTable table) {
    std::vector<int> elements;
    std::vector<double> fractions;
    for (const Constituent& c : material) {
        elements.push_back(c.atomicNumber);
        fractions.push_back(c.massFraction);
    }
    const PreparedEmission model(std::move(elements), {line}, {beamEnergyKeV, takeOffDeg}, table);
    PreparedEmission::MaterialTerms terms;
    model.formTerms(fractions, terms);
    return model.fluorescence(terms, 0);
}

}  // namespace xq::xpp
