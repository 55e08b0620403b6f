// The XPP emission of a fixed set of lines from materials made of a fixed set of elements, at one
// beam energy, take-off angle and table of mass absorption coefficients, prepared once: per line
// its edge, overvoltage and the terms of phi(rho z) that depend on the line alone, the
// coefficients of every line in every element, and the exciting lines of Reed's fluorescence with
// their yields, rates and depth ratios. A material is then only its mass fractions: its averages
// are formed once for all lines (MaterialTerms), each line's phi(rho z), absorption and
// fluorescence from them. This is the one form of the model: the one-call functions of
// phi_rho_z.h, reed_fluorescence.h and kratio_model.h prepare it for their material and line.
//
//   xq::xpp::PreparedEmission model(elements, lines, {20.0, 40.0}, MacTable::heinrich);
//   xq::xpp::PreparedEmission::MaterialTerms terms;
//   model.formTerms(fractions, terms);           // per material: fractions in the order of `elements`
//   xq::xpp::LineEmission e = model.emission(terms, 0);
//
// A fault of a line or a datum (a line the beam cannot excite, an edge, atomic weight or
// coefficient missing) is not raised when the model is prepared but where the model meets it for
// a material, in the order the model meets its faults: a coefficient of an element is needed only
// when the material holds that element.
#pragma once

#include <cstddef>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "xpp/kratio_model.h"
#include "xpp/mass_absorption.h"
#include "xpp/phi_rho_z.h"
#include "xpp/xray_line.h"

namespace xq::xpp {

/// The relative step of a material's sums by which the slopes of phi(rho z) in them are formed.
inline constexpr double sumStep = 1e-6;

class PreparedEmission {
public:
    /// `elements`: atomic numbers of the materials' elements, in the order of their fractions;
    /// `lines`: the lines whose emission is asked for (their elements need not be among them).
    PreparedEmission(std::vector<int> elements, std::vector<XrayLine> lines, const Conditions& conditions,
                     MacTable table);

    std::size_t elementCount() const { return elements_.size(); }
    std::size_t lineCount() const { return lines_.size(); }

    /// What the model forms of one material for all its lines: the normalised fractions and the
    /// averages. Kept by the caller and formed anew for each material, so that nothing is allocated
    /// once its vectors have grown.
    struct MaterialTerms {
        bool anyPositive = false;      ///< some fraction above 0 (else every line is refused)
        int weightMissing = 0;         ///< an element present without an atomic weight (its Z), else 0
        std::vector<std::size_t> present;  ///< elements with a fraction above 0, in order
        std::vector<double> fractions;     ///< their fractions normalised to a sum of 1
        std::vector<std::size_t> presentAgain;  ///< those still above 0 after normalising
        std::vector<double> fractionsAgain;     ///< the normalised ones normalised once more
        double M = 0;        ///< sum Ci Zi/Ai
        double lnJSum = 0;   ///< sum Ci Zi/Ai ln Ji
        double rootZSum = 0; ///< sum Ci sqrt Zi
        double J = 0;        ///< mean ionisation potential (keV)
        double Zb = 0;       ///< backscatter-weighted atomic number
        double eta = 0;      ///< mean backscatter coefficient
        DecelerationLaw law{};
        double W = 0, q = 0;  ///< mean energy of the backscattered electrons over E0, and its exponent
        double etaW = 0, etaPower = 0, surfaceExponent = 0;  ///< eta W, eta^1.2, -(2 - 2.3 eta)
        double X = 0, Y = 0, logOnePlusY = 0;                ///< the mean depth's terms
        double slopeFactor = 0, minusZb = 0, ZbSquared = 0;  ///< 0.22 ln(4 Zb), -Zb, Zb²
        /// Per exciting line of Reed's fluorescence (of the elements present), the material's
        /// coefficient for it; NaN where a coefficient is missing (raised where it is needed).
        std::vector<double> excitingAbsorption;
    };

    /// The terms of the material of `fractions` (one per element, any sign: only those above 0
    /// count, normalised to 1).
    void formTerms(std::span<const double> fractions, MaterialTerms& terms) const;

    /// phi(rho z) of line `line` in the material.
    PhiRhoZ phiRhoZ(const MaterialTerms& terms, std::size_t line) const;
    /// The material's coefficient (cm²/g) for the line.
    double massAbsorption(const MaterialTerms& terms, std::size_t line) const;
    /// What the slopes of a line's intensity in the material are formed from, kept by emission()
    /// when asked: the line's phi(rho z) and the slopes of Reed's gamma in the (normalised)
    /// fraction of each element, in the material's coefficient for each exciting line of the
    /// line's Reed terms, and in the material's coefficient for the line itself.
    struct EmissionParts {
        PhiRhoZ model;
        std::vector<double> gammaByFraction;    ///< per element, those absent at fraction 0 too
        std::vector<double> gammaByAbsorption;  ///< per Reed term of the line
        double gammaByLineAbsorption = 0;
    };
    /// The material's terms with each of its three sums (M, sum Ci Zi/Ai ln Ji, sum Ci sqrt Zi)
    /// moved by a step, from which the slopes of phi(rho z) in them are formed.
    struct MovedTerms {
        MaterialTerms terms[3];
        double steps[3] = {};
    };

    /// Reed's gamma of the line in the material (0 for a line the beam cannot excite); with
    /// `parts`, its slopes into them as well (the same gamma).
    double fluorescence(const MaterialTerms& terms, std::size_t line, EmissionParts* parts = nullptr) const;
    /// The line's emission from the material; refused for a take-off angle outside (0, 90], a line
    /// the beam cannot excite, a missing datum or an intensity that is not finite and above 0.
    /// With `parts`, what its slopes are formed from as well (the same emission).
    LineEmission emission(const MaterialTerms& terms, std::size_t line, EmissionParts* parts = nullptr) const;

    /// The terms of `terms` with each sum moved by sumStep times the larger of 1 and its size.
    void formMovedTerms(const MaterialTerms& terms, MovedTerms& moved) const;
    /// Into `slopes` (one per element) the slope of the line's intensity in each fraction of
    /// `fractions`, the material's fractions as given to formTerms: the fractions are normalised
    /// in the model, so that a slope is that of the normalised fractions' change. An element at 0
    /// is taken as entering the material (the slope for a growing fraction), one below 0 has a
    /// slope of 0. `emission` and `parts` are the line's from this material, `moved` its moved
    /// terms. The intensity's slopes in the sums come from phi(rho z) at the moved terms (forward
    /// differences), those in the coefficients and in Reed's gamma are exact.
    void intensitySlopes(std::span<const double> fractions, const MaterialTerms& terms, const MovedTerms& moved,
                         std::size_t line, const LineEmission& emission, const EmissionParts& parts,
                         std::span<double> slopes) const;

private:
    struct Element {
        int atomicNumber = 0;
        double atomicWeight = 0;     ///< NaN where the atomic data have none
        double logIonisation = 0;    ///< ln J_i of Zeller's mean ionisation potential
        double rootZ = 0;            ///< sqrt Z
    };
    /// A line of an element that may excite the lines of others: from a shell the beam ionises,
    /// with a fluorescence yield and a radiative rate.
    struct ExcitingLine {
        LineFamily family = LineFamily::K;  ///< of its shell
        double energy = 0;              ///< EL (keV)
        double yield = 0, rate = 0;     ///< omega of the shell, w of the line
        double depth = 0;               ///< U ln U - U + 1 of the shell's overvoltage
        std::vector<double> macs;       ///< EL in each element (NaN: none, asked again to raise it)
    };
    /// One exciting line of one element for one measured line.
    struct ReedTerm {
        std::size_t excitingLine = 0;   ///< in excitingLines_
        double halfFamilyFactor = 0;    ///< P_fam x 1/2
        double depthRatio = 0;          ///< S
        double ownMac = 0;              ///< EL in the measured line's element (NaN: none)
        double weightRatio = 0;         ///< A_A / A_B (NaN: a weight missing)
    };
    struct Line {
        XrayLine line;
        std::string where;       ///< "the XPP model of FE Ka"
        std::string reedWhere;   ///< "the fluorescence of FE Ka"
        /// The first fault of the line alone in phi(rho z): its edge missing or the beam not
        /// exceeding it.
        std::optional<std::string> phiRhoZFault;
        std::optional<std::string> edgeFault;
        std::optional<std::string> bracketFault;  ///< a term of 1/S for P1 or P2 out of range
        bool excited = false;
        double Ec = 0, U0 = 0, lnU0 = 0, m = 0;
        double T[2] = {}, UT[2] = {}, bracket[2] = {};  ///< the integral's terms for P1 and P2
        double Q = 0, JU0 = 0, U0MinusOne = 0, depthTerm = 0, hNumerator = 0;
        std::vector<double> macs;  ///< the line in each element (NaN: none, asked again to raise it)
        // Reed's fluorescence.
        bool fluoresces = false;   ///< excited and its shell has a jump ratio above 1
        double jumpFactor = 0;     ///< (r_A - 1)/r_A
        double lenardDivisor = 0, lenard = 0;
        std::optional<std::string> lenardFault;
        double ownWeight = 0;      ///< A_A (NaN: none)
        std::vector<std::size_t> reedFirst;  ///< per element, its first ReedTerm; reedFirst[n] the end
        std::vector<ReedTerm> reed;
    };

    static Element elementOf(int atomicNumber);
    /// The terms that follow from the three sums of a material.
    static void formAverages(double M, double lnJSum, double rootZSum, MaterialTerms& terms);
    /// The coefficient of element `e` for the line, or for the exciting line: the table asked
    /// again, which names the fault, where the prepared one is missing.
    double lineMac(const Line& line, std::size_t e) const;
    double excitingMac(const ExcitingLine& exciting, std::size_t e) const;
    void prepareLine(Line& line) const;
    std::vector<ExcitingLine> excitingLinesOf(int atomicNumber) const;
    void formExcitingAbsorption(MaterialTerms& terms) const;
    void prepareFluorescence(Line& line);

    std::vector<Element> elements_;
    std::vector<Line> lines_;
    std::vector<ExcitingLine> excitingLines_;
    std::vector<std::size_t> excitingFirst_;  ///< per element, its first exciting line; [n] the end
    std::vector<bool> excitingUsed_;          ///< per exciting line, whether it excites a line asked for
    Conditions conditions_;
    MacTable table_;
    std::optional<std::string> conditionsFault_;
    double sinTakeOff_ = 0, cscTakeOff_ = 0;
};

}  // namespace xq::xpp
