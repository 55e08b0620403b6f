/*
 * Converts weight fractions to per cents in two passes: the first forms unnormalised shares and
 * their sums, the second scales each column to a total of 100. The weight fractions must therefore
 * be filled in for the whole table beforehand. The ZAF product is separate and needs only the
 * three factors of its row.
 */
#include "core/derived_shares.h"

#include <cstddef>

#include "core/checked_math.h"
#include "core/element_identity.h"

namespace xq {

namespace {
constexpr double oxygenAtomicWeight = 15.9994;
}  // namespace

void deriveShares(const ElementTable& table, ResultRows& rows) {
    const int n = table.elementCount;
    ResultRows shares{};
    float atomicSum = 0;
    float oxideSum = 0;
    for (int i = 1; i <= n; ++i) {
        const std::size_t k = static_cast<std::size_t>(i);
        const double w = rows[k].weightFraction;
        const double a = atomicWeightOf(table[i].atomicNumber);
        shares[k].atomicPercent = storeFloat(checkedDivide(100.0 * w, a, "the atomic share of " + table[i].symbol),
                                             "the atomic share of " + table[i].symbol);
        // Oxide mass per element mass, times the weight per cent. With an oxygen ratio of 0 the
        // bracket is just a, and the share stays at the weight per cent.
        shares[k].oxidePercent =
            storeFloat(checkedDivide((oxygenAtomicWeight * table[i].oxygenRatio + a) * (100.0 * w), a,
                                     "the oxide share of " + table[i].symbol),
                       "the oxide share of " + table[i].symbol);
        atomicSum = storeFloat(atomicSum + static_cast<double>(shares[k].atomicPercent), "the sum of atomic shares");
        oxideSum = storeFloat(oxideSum + static_cast<double>(shares[k].oxidePercent), "the sum of oxide shares");
    }
    for (int i = 1; i <= n; ++i) {
        const std::size_t k = static_cast<std::size_t>(i);
        // If all weight fractions are 0, so is the sum, and this division throws.
        rows[k].atomicPercent = storeFloat(checkedDivide(100.0 * shares[k].atomicPercent, atomicSum,
                                                         "the atomic per cent"), "the atomic per cent");
        rows[k].oxidePercent = storeFloat(checkedDivide(100.0 * shares[k].oxidePercent, oxideSum,
                                                        "the oxide per cent"), "the oxide per cent");
    }
}

float zafProductOf(const ResultRow& row) {
    // The cast makes the whole product double, so rounding to float happens once.
    return storeFloat(static_cast<double>(row.aFactor) * row.zFactor * row.fFactor, "the ZAF product");
}

}  // namespace xq
