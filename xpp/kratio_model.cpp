/*
 * Evaluates one line in one material through a PreparedEmission built for this call; the terms
 * must be formed from the fractions before the emission is read.
 */
#include "xpp/kratio_model.h"

#include "xpp/prepared_emission.h"

namespace xq::xpp {

LineEmission lineEmission(const Material& material, const XrayLine& line, const Conditions& conditions,
                          MacTable table) {
    std::vector<int> elements;
    std::vector<double> fractions;
    for (const Constituent& c : material) {
        elements.push_back(c.atomicNumber);
        fractions.push_back(c.massFraction);
    }
    const PreparedEmission model(std::move(elements), {line}, conditions, table);
    PreparedEmission::MaterialTerms terms;
    model.formTerms(fractions, terms);
    // The model was given a single line, so its index is 0.
    return model.emission(terms, 0);
}

}  // namespace xq::xpp
