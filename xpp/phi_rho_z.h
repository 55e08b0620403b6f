// The XPP depth distribution of generated X-rays phi(rho z) (Pouchou & Pichoir 1991) of one line
// in one material, and the intensity it emits through an absorbing path.
#pragma once

#include "xpp/mass_absorption.h"
#include "xpp/material.h"
#include "xpp/xray_line.h"

namespace xq::xpp {

/// Every quantity of the model for one line in one material at one beam energy; energies in keV,
/// mass depths in g/cm².
struct PhiRhoZ {
    double meanIonisation = 0;   ///< J (keV), the material's mean ionisation potential
    double zOverA = 0;           ///< M = sum Ci Zi/Ai (mol/g)
    double overvoltage = 0;      ///< U0 = E0/Ec
    double reducedEnergy = 0;    ///< V0 = E0/J
    double crossSectionExponent = 0;  ///< m of Q(U) = ln U / (U^m Ec²)
    double inverseStopping = 0;  ///< 1/S, the deceleration integral of Q
    double ionisationAtE0 = 0;   ///< Q(U0)
    double backscatter = 0;      ///< mean backscatter coefficient eta
    double meanBackscatterEnergy = 0;  ///< W, mean energy of the backscattered electrons over E0
    double backscatterFactor = 0;      ///< R
    double area = 0;             ///< F, the integral of phi(rho z) (g/cm²)
    double surfaceIonisation = 0;  ///< phi(0)
    double meanDepth = 0;        ///< R-bar (g/cm²)
    double initialSlope = 0;     ///< P
    double a = 0, b = 0, epsilon = 0, A = 0, B = 0;  ///< shape of phi(rho z)
};

/// The model for a line of an element of the material (its Z must be among the material's
/// elements or not: the material alone sets the averages). Throws when the beam energy (keV)
/// does not exceed the line's edge.
PhiRhoZ xppPhiRhoZ(const Material& material, const XrayLine& line, double beamEnergyKeV);

/// The deceleration law dE/d rho s = -(M/J) / f(V), f(V) = sum D_k V^P_k, V = E/J, of a material
/// of mean ionisation potential J (keV).
struct DecelerationLaw {
    double D[3];
    double P[3];
};
DecelerationLaw decelerationLaw(double meanIonisationKeV);

/// |dE/d rho s| (keV cm²/g) of an electron of the given energy (keV) in the model's material.
double stoppingPower(const PhiRhoZ& model, double energyKeV);

/// The emitted integral F(chi) of phi(rho z) exp(-chi rho z) over all depths (g/cm²); F at chi 0.
double emittedIntegral(const PhiRhoZ& model, double chi);

/// The material's mass absorption coefficient (cm²/g) for the line, its fractions normalised.
double materialMassAbsorption(const Material& material, const XrayLine& line, MacTable table);

/// The fractions of a material normalised to a sum of 1; throws when none is positive.
Material normalisedMaterial(const Material& material);

}  // namespace xq::xpp
