// A standard's composition as an analyst writes it: a chemical formula ("SiO2", "CaF2",
// "Fe2O3", "Ca5(PO4)3F", "Mg1.8Fe0.2SiO4") or mass fractions ("O:0.4276,MG:0.1166,SI:0.2524").
#pragma once

#include <string>

#include "xpp/material.h"

namespace xq::standards {

/// The elements and mass fractions of `text`. Text with a colon is a list of SYMBOL:FRACTION
/// items separated by commas (symbols in any case, each once, fractions in (0, 1], kept as given:
/// a certified composition need not add up to exactly 1). Otherwise it is a chemical formula
/// (symbols as chemistry writes them, an upper-case letter and an optional lower-case one; counts
/// whole or decimal; groups in brackets with a count), turned into mass fractions that add up to
/// 1 with the correction's atomic weights. Anything else is refused with an AnalysisError
/// naming the text.
xpp::Material parseMaterial(const std::string& text);

/// The mass fraction of element Z in the material, 0 when it holds none.
double massFractionIn(const xpp::Material& material, int atomicNumber);

/// "SI 0.4674, O 0.5326": the material's elements and mass fractions, for messages and reports.
std::string materialSummary(const xpp::Material& material);

}  // namespace xq::standards
