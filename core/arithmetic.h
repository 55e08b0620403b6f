// The arithmetic of a computation as a policy of its code. A computation is written once, as a
// template over the arithmetic, and every path runs the same operations on the same stored values
// in the same order:
//   - CheckedArithmetic: a fault ends the run with a message naming it (the interactive programs,
//     xquant's single analyses);
//   - ShortcutArithmetic: a fault throws ShortcutFault without a message, and the caller hands the
//     analysis to the checked path, which then decides and names it (map pixels);
//   - LaneArithmetic<N>: N analyses side by side, each operation done for every lane; a fault only
//     marks its lane, which the caller then decides on its own (map pixels, several at a time).
// Values are Real (double, where an expression is evaluated) and Kept (float, where a value is
// stored). Every operand is made Real with wide() before it takes part in an expression, so that no
// expression is evaluated in float in one arithmetic and in double in another.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <limits>
#include <string>

#include "core/checked_math.h"

namespace xq {

/// Names the quantity being formed for the message of a fault: a phrase, and a label that follows
/// it ("the absorption factor of " "FE K"). The message is put together only when a fault happens.
class Where {
public:
    Where(const char* phrase) : phrase_(phrase) {}  // NOLINT: a phrase is a Where
    Where(const char* phrase, const std::string& label) : phrase_(phrase), label_(&label) {}
    explicit Where(const std::string& text) : text_(&text) {}
    std::string text() const {
        if (text_) return *text_;
        return label_ ? std::string(phrase_) + *label_ : std::string(phrase_);
    }

private:
    const char* phrase_ = "";
    const std::string* label_ = nullptr;
    const std::string* text_ = nullptr;
};

/// The checked helpers of checked_math.h, with the message formed only on a fault.
struct CheckedArithmetic {
    using Real = double;
    using Kept = float;
    using Mask = bool;
    /// The per-pass values of a computation are recorded only on the checked path.
    static constexpr bool recordsDetails = true;

    static Real wide(Kept value) { return value; }
    static Real wide(Real value) { return value; }
    Kept store(Real value, const Where& where) const {
        const float stored = static_cast<float>(value);
        if (!std::isfinite(value) || std::isinf(stored)) return storeFloat(value, where.text());
        return stored;
    }
    Real divide(Real a, Real b, const Where& where) const {
        const double q = a / b;
        if (b == 0.0 || !std::isfinite(q)) return checkedDivide(a, b, where.text());
        return q;
    }
    /// divide, but 0 where `skip` holds (no fault is looked for there).
    Real divideUnless(Mask skip, Real a, Real b, const Where& where) const {
        return skip ? 0.0 : divide(a, b, where);
    }
    Real log(Real x, const Where& where) const {
        if (!(x > 0.0)) return checkedLog(x, where.text());
        const double value = std::log(x);
        if (!std::isfinite(value)) return checkedLog(x, where.text());
        return value;
    }
    Real exp(Real x, const Where& where) const {
        const double value = std::exp(x);
        if (!std::isfinite(value)) return checkedExp(x, where.text());
        return value;
    }
    Real sqrt(Real x, const Where& where) const {
        if (x < 0.0) return checkedSqrt(x, where.text());
        const double value = std::sqrt(x);
        if (!std::isfinite(value)) return checkedSqrt(x, where.text());
        return value;
    }
    static Kept select(Mask condition, Kept ifTrue, Kept ifFalse) { return condition ? ifTrue : ifFalse; }
    static Mask isZero(Real value) { return value == 0.0; }
    static Mask both(Mask a, Mask b) { return a && b; }
    /// Ends the run with `message` where `fault` holds.
    void refuseWhere(Mask fault, const char* message) const {
        if (fault) throw AnalysisError(message);
    }
};

/// Thrown by ShortcutArithmetic at a fault: the analysis is then given to the checked path.
struct ShortcutFault {};

/// The checked helpers' arithmetic, inline and without messages.
struct ShortcutArithmetic {
    using Real = double;
    using Kept = float;
    using Mask = bool;
    static constexpr bool recordsDetails = false;

    static Real wide(Kept value) { return value; }
    static Real wide(Real value) { return value; }
    static Real finite(Real value) {
        if (!std::isfinite(value)) throw ShortcutFault{};
        return value;
    }
    /// Beyond the largest float the checked path decides (it may still round down to it).
    Kept store(Real value, const Where&) const {
        if (!(std::fabs(value) <= std::numeric_limits<float>::max())) throw ShortcutFault{};
        return static_cast<float>(value);
    }
    Real divide(Real a, Real b, const Where&) const {
        if (b == 0.0) throw ShortcutFault{};
        return finite(a / b);
    }
    Real divideUnless(Mask skip, Real a, Real b, const Where& where) const {
        return skip ? 0.0 : divide(a, b, where);
    }
    Real log(Real x, const Where&) const {
        if (!(x > 0.0)) throw ShortcutFault{};
        return finite(std::log(x));
    }
    Real exp(Real x, const Where&) const { return finite(std::exp(x)); }
    Real sqrt(Real x, const Where&) const {
        if (x < 0.0) throw ShortcutFault{};
        return finite(std::sqrt(x));
    }
    static Kept select(Mask condition, Kept ifTrue, Kept ifFalse) { return condition ? ifTrue : ifFalse; }
    static Mask isZero(Real value) { return value == 0.0; }
    static Mask both(Mask a, Mask b) { return a && b; }
    void refuseWhere(Mask fault, const char*) const {
        if (fault) throw ShortcutFault{};
    }
};

/// N values side by side, one per lane.
template <class T, std::size_t N>
struct Lanes {
    T lane[N];
};

// Element-wise operations of lanes of doubles, with a double on either side where it is the same
// in every lane.
template <std::size_t N>
using RealLanes = Lanes<double, N>;

// Where the compiler has vector types (GCC on x86-64), lanes are worked eight at a time as vectors,
// so that a function compiled for AVX-512 runs each operation on one register (on two for AVX2, four
// for SSE2); each lane's value is the same as one at a time.
#if defined(__GNUC__) && !defined(__clang__) && defined(__x86_64__)
#define XQ_VECTOR_LANES 1
// The vectors live only inside inlined operations: no function is called with one, whatever the
// processor a caller is compiled for.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wpsabi"
namespace lanes {
inline constexpr std::size_t width = 8;
typedef double Doubles __attribute__((vector_size(8 * width)));
typedef float Floats __attribute__((vector_size(4 * width)));
/// Per lane all bits set where a condition holds, 0 where not: of the size of a float, and of a double.
typedef int Flags __attribute__((vector_size(4 * width)));
typedef long long WideFlags __attribute__((vector_size(8 * width)));
template <class V, class T>
inline V load(const T* from) {
    V v;
    __builtin_memcpy(&v, from, sizeof v);
    return v;
}
template <class V, class T>
inline void put(T* to, const V& v) {
    __builtin_memcpy(to, &v, sizeof v);
}
}  // namespace lanes
#endif

#ifdef XQ_VECTOR_LANES
#define XQ_LANE_OPERATOR(op)                                                                         \
    template <std::size_t N>                                                                         \
    inline RealLanes<N> operator op(const RealLanes<N>& a, const RealLanes<N>& b) {                 \
        RealLanes<N> r;                                                                              \
        if constexpr (N % lanes::width == 0) {                                                      \
            for (std::size_t q = 0; q < N; q += lanes::width)                                       \
                lanes::put(r.lane + q, lanes::load<lanes::Doubles>(a.lane + q) op                   \
                                           lanes::load<lanes::Doubles>(b.lane + q));                \
        } else {                                                                                     \
            for (std::size_t g = 0; g < N; ++g) r.lane[g] = a.lane[g] op b.lane[g];                 \
        }                                                                                            \
        return r;                                                                                    \
    }                                                                                                \
    template <std::size_t N>                                                                         \
    inline RealLanes<N> operator op(const RealLanes<N>& a, double b) {                              \
        RealLanes<N> same;                                                                           \
        for (double& lane : same.lane) lane = b;                                                    \
        return a op same;                                                                            \
    }                                                                                                \
    template <std::size_t N>                                                                         \
    inline RealLanes<N> operator op(double a, const RealLanes<N>& b) {                              \
        RealLanes<N> same;                                                                           \
        for (double& lane : same.lane) lane = a;                                                    \
        return same op b;                                                                            \
    }
#else
#define XQ_LANE_OPERATOR(op)                                                                         \
    template <std::size_t N>                                                                         \
    inline RealLanes<N> operator op(const RealLanes<N>& a, const RealLanes<N>& b) {                 \
        RealLanes<N> r;                                                                              \
        for (std::size_t g = 0; g < N; ++g) r.lane[g] = a.lane[g] op b.lane[g];                     \
        return r;                                                                                    \
    }                                                                                                \
    template <std::size_t N>                                                                         \
    inline RealLanes<N> operator op(const RealLanes<N>& a, double b) {                              \
        RealLanes<N> r;                                                                              \
        for (std::size_t g = 0; g < N; ++g) r.lane[g] = a.lane[g] op b;                             \
        return r;                                                                                    \
    }                                                                                                \
    template <std::size_t N>                                                                         \
    inline RealLanes<N> operator op(double a, const RealLanes<N>& b) {                              \
        RealLanes<N> r;                                                                              \
        for (std::size_t g = 0; g < N; ++g) r.lane[g] = a op b.lane[g];                             \
        return r;                                                                                    \
    }
#endif
XQ_LANE_OPERATOR(+)
XQ_LANE_OPERATOR(-)
XQ_LANE_OPERATOR(*)
XQ_LANE_OPERATOR(/)
#undef XQ_LANE_OPERATOR

/// N analyses at once. Operations do not look for faults; a value that cannot be stored (infinite,
/// undefined or beyond the float range, as every earlier fault becomes) marks its lane. Free of
/// branches, so that the lanes run side by side.
template <std::size_t N>
struct LaneArithmetic {
    using Real = RealLanes<N>;
    using Kept = Lanes<float, N>;
    /// All bits set in a lane where a condition holds, 0 where it does not (as vector comparisons give).
    using Mask = Lanes<int, N>;
    static constexpr bool recordsDetails = false;
    static constexpr std::size_t lanes = N;

    LaneArithmetic() : faults_{} {}

    /// Whether lane g met a fault.
    bool faulted(std::size_t g) const { return faults_.lane[g] != 0; }
    /// faulted(g) of every lane.
    void putFaulted(bool* faulted) const {
#ifdef XQ_VECTOR_LANES
        if constexpr (N % lanes::width == 0) {
            typedef char Bytes __attribute__((vector_size(lanes::width)));
            for (std::size_t q = 0; q < N; q += lanes::width)
                lanes::put(faulted + q, __builtin_convertvector(lanes::load<lanes::Flags>(faults_.lane + q) != 0, Bytes) & 1);
            return;
        }
#endif
        for (std::size_t g = 0; g < N; ++g) faulted[g] = faults_.lane[g] != 0;
    }

    static Real wide(const Kept& value) {
        Real r;
#ifdef XQ_VECTOR_LANES
        if constexpr (N % lanes::width == 0) {
            for (std::size_t q = 0; q < N; q += lanes::width)
                lanes::put(r.lane + q, __builtin_convertvector(lanes::load<lanes::Floats>(value.lane + q), lanes::Doubles));
            return r;
        }
#endif
        for (std::size_t g = 0; g < N; ++g) r.lane[g] = value.lane[g];
        return r;
    }
    static Real wide(const Real& value) { return value; }
    Kept store(const Real& value, const Where&) {
        constexpr double largest = std::numeric_limits<float>::max();
        Kept k;
#ifdef XQ_VECTOR_LANES
        if constexpr (N % lanes::width == 0) {
            // A value is stored where its float is finite, as on the checked path. The processor's
            // conversion gives an infinity beyond the float range, and stored - stored is 0 for a
            // finite float and not a number otherwise: its bits, gathered with |, mark the lane
            // without a comparison or branch.
            for (std::size_t q = 0; q < N; q += lanes::width) {
                const lanes::Floats stored =
                    __builtin_convertvector(lanes::load<lanes::Doubles>(value.lane + q), lanes::Floats);
                mark(q, reinterpret_cast<lanes::Flags>(stored - stored));
                lanes::put(k.lane + q, stored);
            }
            return k;
        }
#endif
        for (std::size_t g = 0; g < N; ++g) {
            faults_.lane[g] |= static_cast<int>(!(std::fabs(value.lane[g]) <= largest));
            k.lane[g] = static_cast<float>(std::clamp(value.lane[g], -largest, largest));
        }
        return k;
    }
    static Real divide(const Real& a, const Real& b, const Where&) { return a / b; }
    /// The quotient is formed in every lane and 0 taken where `skip` holds.
    static Real divideUnless(const Mask& skip, const Real& a, const Real& b, const Where&) {
        const Real quotient = a / b;
        Real r;
#ifdef XQ_VECTOR_LANES
        if constexpr (N % lanes::width == 0) {
            for (std::size_t q = 0; q < N; q += lanes::width) {
                const lanes::WideFlags skipped =
                    __builtin_convertvector(lanes::load<lanes::Flags>(skip.lane + q), lanes::WideFlags);
                lanes::put(r.lane + q, skipped ? lanes::Doubles{} : lanes::load<lanes::Doubles>(quotient.lane + q));
            }
            return r;
        }
#endif
        for (std::size_t g = 0; g < N; ++g) r.lane[g] = skip.lane[g] ? 0.0 : quotient.lane[g];
        return r;
    }
    static Real log(const Real& x, const Where&) {
        Real r;
        for (std::size_t g = 0; g < N; ++g) r.lane[g] = std::log(x.lane[g]);
        return r;
    }
    static Real exp(const Real& x, const Where&) {
        Real r;
        for (std::size_t g = 0; g < N; ++g) r.lane[g] = std::exp(x.lane[g]);
        return r;
    }
    static Real sqrt(const Real& x, const Where&) {
        Real r;
        for (std::size_t g = 0; g < N; ++g) r.lane[g] = std::sqrt(x.lane[g]);
        return r;
    }
    static Kept select(const Mask& condition, const Kept& ifTrue, const Kept& ifFalse) {
        Kept r;
#ifdef XQ_VECTOR_LANES
        if constexpr (N % lanes::width == 0) {
            for (std::size_t q = 0; q < N; q += lanes::width)
                lanes::put(r.lane + q, lanes::load<lanes::Flags>(condition.lane + q)
                                           ? lanes::load<lanes::Floats>(ifTrue.lane + q)
                                           : lanes::load<lanes::Floats>(ifFalse.lane + q));
            return r;
        }
#endif
        for (std::size_t g = 0; g < N; ++g) r.lane[g] = condition.lane[g] ? ifTrue.lane[g] : ifFalse.lane[g];
        return r;
    }
    static Mask isZero(const Real& value) {
        Mask m;
#ifdef XQ_VECTOR_LANES
        if constexpr (N % lanes::width == 0) {
            for (std::size_t q = 0; q < N; q += lanes::width)
                lanes::put(m.lane + q, __builtin_convertvector(lanes::load<lanes::Doubles>(value.lane + q) == 0.0,
                                                               lanes::Flags));
            return m;
        }
#endif
        for (std::size_t g = 0; g < N; ++g) m.lane[g] = -static_cast<int>(value.lane[g] == 0.0);
        return m;
    }
    static Mask both(const Mask& a, const Mask& b) {
        Mask m;
        for (std::size_t g = 0; g < N; ++g) m.lane[g] = a.lane[g] & b.lane[g];
        return m;
    }
    void refuseWhere(const Mask& fault, const char*) {
#ifdef XQ_VECTOR_LANES
        if constexpr (N % lanes::width == 0) {
            for (std::size_t q = 0; q < N; q += lanes::width) mark(q, lanes::load<lanes::Flags>(fault.lane + q));
            return;
        }
#endif
        for (std::size_t g = 0; g < N; ++g) faults_.lane[g] |= fault.lane[g];
    }

private:
    // Not 0 in a lane that met a fault. Made and read only by inlined operations, it stays in
    // vector registers through a computation.
    Lanes<int, N> faults_;
#ifdef XQ_VECTOR_LANES
    void mark(std::size_t q, const lanes::Flags& bits) {
        lanes::put(faults_.lane + q, lanes::load<lanes::Flags>(faults_.lane + q) | bits);
    }
#endif
};

#ifdef XQ_VECTOR_LANES
#pragma GCC diagnostic pop
#endif

/// The value of a constant in every lane of an arithmetic.
template <class Arith>
inline typename Arith::Real realOf(double value) {
    if constexpr (std::is_same_v<typename Arith::Real, double>) {
        return value;
    } else {
        typename Arith::Real r;
        for (double& lane : r.lane) lane = value;
        return r;
    }
}
template <class Arith>
inline typename Arith::Kept keptOf(float value) {
    if constexpr (std::is_same_v<typename Arith::Kept, float>) {
        return value;
    } else {
        typename Arith::Kept r;
        for (float& lane : r.lane) lane = value;
        return r;
    }
}

}  // namespace xq
