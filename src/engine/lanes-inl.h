// The kernel's vectors: the types every part of it works in, how many
// vectors go side by side, and the one step z = z^2 + c of a dual number
// that the first steps and the orbits share.
#include "engine/fractal.h"

#include <cstddef>

// The loops over the vectors side by side are unrolled, so that each
// vector stays in a register.
#ifndef UNROLLED
#define UNROLLED _Pragma("GCC unroll 8")
#endif

// Compiled once per target: kernel.cpp includes it after foreach_target.h.
#if defined(CREASEWELL_ENGINE_LANES_INL_H_) == defined(HWY_TARGET_TOGGLE)
#ifdef CREASEWELL_ENGINE_LANES_INL_H_
#undef CREASEWELL_ENGINE_LANES_INL_H_
#else
#define CREASEWELL_ENGINE_LANES_INL_H_
#endif

#include <hwy/highway.h>

HWY_BEFORE_NAMESPACE();
namespace creasewell {
namespace HWY_NAMESPACE {
namespace hn = hwy::HWY_NAMESPACE;

using D = hn::ScalableTag<double>;
using V = hn::Vec<D>;
using M = hn::Mask<D>;
using DF = hn::Rebind<float, D>;  // as many floats as a vector has doubles
using VF = hn::Vec<DF>;

constexpr size_t L = HWY_LANES(double);

// Independent vectors side by side: the iteration and the folds are long
// chains of dependent operations, and several chains at once keep the
// arithmetic units busy.  More orbits than two in flight run out of AVX2's
// 16 registers (their state goes through memory, on the chain), and were
// slower when measured; the folds, measured alike, do best with four.
constexpr int ORBITS = 2;
constexpr int FOLDS = 4;
// Steps every orbit takes right after its folds, vectors side by side; the
// orbits still going after them are fed to the lanes one by one.
constexpr int FIRST = 16;
static_assert(FIRST < MIN_ITERATIONS, "the first steps are not all of them");




// 2, for the doublings of the steps.  The compiler would turn a product
// with a constant 2 into a sum, the same number, but the adder is the
// busier unit there: a 2 it cannot see keeps the doublings on the
// multiplier.
HWY_INLINE V doubling(D d) {
  static volatile double two = 2.0;
  return hn::Set(d, two);
}

// One step z = z^2 + c of the dual number z = (zx, zy; wx, wy), given
// x2 = zx^2 and y2 = zy^2, as the fragment stage's cSqr(z) + c, the doubled
// products again as products with the doubled value.  Without `derivative`
// the constant's derivative is zero (the Julia iteration) and is not added:
// that changes at most the sign of a zero, which nothing after can see.
template <bool derivative>
HWY_INLINE void step(V two, V x2, V y2, V cx, V cy, V ex, V ey, V &zx, V &zy, V &wx, V &wy) {
  const V tx = hn::Mul(two, zx), ty = hn::Mul(two, zy);
  const V u = hn::Sub(hn::Mul(tx, wx), hn::Mul(ty, wy));
  const V w = hn::Add(hn::Mul(tx, wy), hn::Mul(ty, wx));
  zx = hn::Add(hn::Sub(x2, y2), cx);
  zy = hn::Add(hn::Mul(tx, zy), cy);
  wx = derivative ? hn::Add(u, ex) : u;
  wy = derivative ? hn::Add(w, ey) : w;
}

// NOLINTNEXTLINE(google-readability-namespace-comments)
}  // namespace HWY_NAMESPACE
}  // namespace creasewell
HWY_AFTER_NAMESPACE();

#endif  // CREASEWELL_ENGINE_LANES_INL_H_
