// microquant's quantification of one pixel with the composition-free terms formed once per map.
#pragma once

#include <array>
#include <vector>

#include "microquant/element_constants.h"
#include "microquant/fluorescence.h"
#include "microquant/mass_absorption.h"
#include "microquant/za_factors.h"

namespace xq::microquant {

class MicroquantPixels {
public:
    /// The terms of the elements' constants and mass absorption coefficients at beam energy E0 (keV).
    /// Throws AnalysisError where a term is undefined.
    MicroquantPixels(const ElementConstantsTable& elements, const MassAbsorptionTable& mu, float beamEnergy);

    /// quantify's weight fractions for the intensities (elementCount of them), bit for bit; throws
    /// ShortcutFault (shortcut_arithmetic.h) where quantify would meet a fault or would not settle.
    void weightFractions(const float* intensities, float* fractions) const;

private:
    struct Exciter {
        int j = 0;
        EnhancementTerms terms;
        double familyFactor = 0;
    };
    struct Line {
        double atomicNumber = 0, atomicWeight = 0, logIonisation = 0;
        double yieldWeightEfficiency = 0;  ///< p omega epsilon
        double criticalEnergy = 0, shellElectrons = 0, shellConstant = 0;
        StoppingBrackets stopping;
        double logOvervoltage = 0;
        float backscatter = 0;      ///< eta of the pure element
        double edgeEnergyTerm = 0;  ///< E0^1.65 - Ec^1.65
        std::vector<Exciter> exciters;
    };

    MassAbsorptionTable mu_;
    int n_ = 0;
    double beamEnergy_ = 0;
    double beamEnergyToThe1_5_ = 0;  ///< of the electron range
    std::array<Line, maxElements + 1> lines_{};
};

}  // namespace xq::microquant
