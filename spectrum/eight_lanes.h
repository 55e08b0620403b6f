// Eight doubles side by side, for the per-pixel loops over a spectrum's channels: each lane does
// the arithmetic of one double alone (a double with a vector is taken as eight of it), so a loop
// over lanes gives every channel's value bit for bit as a loop over doubles would. Meant for
// functions compiled for each processor (core/processor_clones.h), into which these helpers are
// always inlined: how a vector would be passed between functions, which differs with AVX-512,
// never arises; so a file that includes this header takes no note of it (GCC's -Wpsabi).
// Only additions, subtractions, multiplications and bitwise operations of such vectors are fast in
// every clone: GCC splits vector operations for the plain processor before it makes the clones,
// and puts only those back together; comparisons, selections and conversions stay one lane at a
// time (a conversion is written as a loop of eight scalar ones, which the clones vectorise).
#pragma once

#include <cstddef>
#include <cstring>

#pragma GCC diagnostic ignored "-Wpsabi"

namespace xq::spectrum {

typedef double Eight __attribute__((vector_size(64)));
typedef long long EightBits __attribute__((vector_size(64)));  ///< the same lanes as 64-bit integers

[[gnu::always_inline]] inline Eight eightAt(const double* values) {
    Eight eight;
    std::memcpy(&eight, values, sizeof eight);
    return eight;
}

[[gnu::always_inline]] inline void putEight(double* values, const Eight& eight) {
    std::memcpy(values, &eight, sizeof eight);
}

}  // namespace xq::spectrum
