// The elements a spectrum shows, found as an analyst finds them: the largest peak that the lines,
// escape and sum peaks of the elements found so far leave unexplained is given to the element
// whose lines explain it, provided its family's other lines (and its other families' lines, at
// the ratio physics gives them) are there where they would be resolvable and visible, and
// provided the peak stands out of the fit's own residual around it and not only out of the
// counting noise. A peak that no element explains so is left unexplained and said so.
//
//   ElementSearch search{counts, calibration, beamKv, takeOffDeg, detector, lowestEv, topEv};
//   FoundElements found = findElements(search);
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "detector/detector_model.h"
#include "spectrum/detector_response.h"
#include "spectrum/line_data.h"

namespace xq::standardless {

/// The families of an element that a fit takes: the one quantified and the others the beam
/// excites within the fitted energies, fitted beside it so that their counts go nowhere else.
struct ElementFamilies {
    int atomicNumber = 0;
    spectrum::FamilyLines measured;
    std::vector<spectrum::FamilyLines> others;
};

/// The families a fit of these elements takes: each one's quantified family first, in order, then
/// their other families; `Element` is any record holding its ElementFamilies as `families`.
template <typename Element>
std::vector<spectrum::FamilyLines> fittedFamiliesOf(const std::vector<Element>& elements) {
    std::vector<spectrum::FamilyLines> families;
    for (const Element& e : elements) families.push_back(e.families.measured);
    for (const Element& e : elements)
        for (const spectrum::FamilyLines& f : e.families.others) families.push_back(f);
    return families;
}

/// The families of element Z for a beam of `beamKv` in a spectrum fitted over [lowestEv, topEv];
/// nothing when its quantified family is not excited or lies outside those energies.
std::optional<ElementFamilies> elementFamiliesOf(int atomicNumber, double beamKv, double lowestEv, double topEv);

/// Elements looked for in a spectrum: boron to bismuth, thorium and uranium, without the noble
/// gases other than argon (implanted by ion milling) and the elements with no stable isotope.
bool searchedElement(int atomicNumber);

/// A found element needs its line at this many sigma above zero: a K line 5, an L line 8, an M
/// line 10, since an element known by its L or M lines is more often a misread neighbour's peak
/// (Br L for Al K, Pt M for Zr L) than one known by its K line. The sigmas are the counting
/// sigmas times the fit's own misfit around the line, where that is worse than counting noise.
inline constexpr double identificationSigmas = 5.0;
inline constexpr double identificationSigmasL = 8.0;
inline constexpr double identificationSigmasM = 10.0;
/// ... and at least this share of the counts of all the found elements' lines together: in a
/// spectrum of millions of counts, the few that a line shape misses stand many sigma high.
inline constexpr double identificationShare = 0.003;
/// A line group of a candidate that would stand this many sigma high where its family puts it
/// must be seen there with at least confirmationShare of the counts its family predicts.
inline constexpr double confirmationSigmas = 5.0;
inline constexpr double confirmationShare = 0.3;

/// The sigmas an element's quantified family needs (identificationSigmas, ...L, ...M).
double requiredSigmas(LineFamily family);

struct ElementSearch {
    const std::vector<double>& counts;
    spectrum::Calibration calibration;
    double beamKv = 0;
    double takeOffDeg = 0;
    detector::DetectorModel detector;  ///< the ratio of an element's families as recorded
    double lowestEv = 0;               ///< the fitted energies
    double topEv = 0;
    std::vector<int> given;            ///< present whatever their peaks (found first)
};

/// A peak no element's lines explained, and why.
struct UnexplainedPeak {
    double energyEv = 0;
    double sigmas = 0;   ///< against counting noise and the fit's misfit around it
    std::string reason;  ///< "the sum peak of Al Ka and Al Ka", "Ar K: its Kb is not there", "no line"
};

struct FoundElements {
    std::vector<int> elements;  ///< the given ones, then in the order found
    std::vector<UnexplainedPeak> unexplained;
};

FoundElements findElements(const ElementSearch& search);

}  // namespace xq::standardless
