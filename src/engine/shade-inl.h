// Each sample's colour from its orbit's end, in single precision as the
// fragment stage shades: log and tanh written out from the operations IEEE
// defines exactly.
#include "engine/lanes-inl.h"
#include "engine/plan.h"

#include <limits>

// Compiled once per target: kernel.cpp includes it after foreach_target.h.
#if defined(CREASEWELL_ENGINE_SHADE_INL_H_) == defined(HWY_TARGET_TOGGLE)
#ifdef CREASEWELL_ENGINE_SHADE_INL_H_
#undef CREASEWELL_ENGINE_SHADE_INL_H_
#else
#define CREASEWELL_ENGINE_SHADE_INL_H_
#endif

#include <hwy/highway.h>

HWY_BEFORE_NAMESPACE();
namespace creasewell {
namespace HWY_NAMESPACE {
namespace hn = hwy::HWY_NAMESPACE;

// Natural logarithm of a positive normal float: x = m 2^e with m in
// [sqrt(1/2), sqrt(2)), log m by a polynomial in m - 1 (Cephes' logf).
template <class DG, class VG = hn::Vec<DG>>
HWY_INLINE VG log_f(DG df, VG x) {
  const hn::RebindToSigned<DG> di;
  using VI = hn::Vec<decltype(di)>;
  const VI bits = hn::BitCast(di, x);
  VI e = hn::Sub(hn::ShiftRight<23>(bits), hn::Set(di, 126));
  const VG m = hn::BitCast(df, hn::Or(hn::And(bits, hn::Set(di, 0x007fffff)),
                                      hn::Set(di, 0x3f000000)));  // in [1/2, 1)
  const auto low = hn::Lt(m, hn::Set(df, 0.707106781186547524f));
  e = hn::IfThenElse(hn::RebindMask(di, low), hn::Sub(e, hn::Set(di, 1)), e);
  const VG t = hn::Sub(hn::IfThenElse(low, hn::Add(m, m), m), hn::Set(df, 1.0f));
  const VG z = hn::Mul(t, t);
  VG y = hn::Set(df, 7.0376836292e-2f);
  y = hn::Add(hn::Mul(y, t), hn::Set(df, -1.1514610310e-1f));
  y = hn::Add(hn::Mul(y, t), hn::Set(df, 1.1676998740e-1f));
  y = hn::Add(hn::Mul(y, t), hn::Set(df, -1.2420140846e-1f));
  y = hn::Add(hn::Mul(y, t), hn::Set(df, 1.4249322787e-1f));
  y = hn::Add(hn::Mul(y, t), hn::Set(df, -1.6668057665e-1f));
  y = hn::Add(hn::Mul(y, t), hn::Set(df, 2.0000714765e-1f));
  y = hn::Add(hn::Mul(y, t), hn::Set(df, -2.4999993993e-1f));
  y = hn::Add(hn::Mul(y, t), hn::Set(df, 3.3333331174e-1f));
  y = hn::Mul(hn::Mul(y, t), z);
  const VG fe = hn::ConvertTo(df, e);
  y = hn::Add(y, hn::Mul(fe, hn::Set(df, -2.12194440e-4f)));
  y = hn::Add(y, hn::Mul(hn::Set(df, -0.5f), z));
  return hn::Add(hn::Add(t, y), hn::Mul(fe, hn::Set(df, 0.693359375f)));
}

// e^x for x in [0, 8]: x = n log 2 + r, e^r by a polynomial (Cephes'
// expf), 2^n put into the exponent bits.
template <class DG, class VG = hn::Vec<DG>>
HWY_INLINE VG exp_f(DG df, VG x) {
  const hn::RebindToSigned<DG> di;
  using VI = hn::Vec<decltype(di)>;
  // Truncation is the floor here: the argument is positive.
  const VI n = hn::ConvertTo(di, hn::Add(hn::Mul(x, hn::Set(df, 1.44269504088896341f)),
                                         hn::Set(df, 0.5f)));
  const VG fn = hn::ConvertTo(df, n);
  VG r = hn::Sub(x, hn::Mul(fn, hn::Set(df, 0.693359375f)));
  r = hn::Sub(r, hn::Mul(fn, hn::Set(df, -2.12194440e-4f)));
  const VG z = hn::Mul(r, r);
  VG y = hn::Set(df, 1.9875691500e-4f);
  y = hn::Add(hn::Mul(y, r), hn::Set(df, 1.3981999507e-3f));
  y = hn::Add(hn::Mul(y, r), hn::Set(df, 8.3334519073e-3f));
  y = hn::Add(hn::Mul(y, r), hn::Set(df, 4.1665795894e-2f));
  y = hn::Add(hn::Mul(y, r), hn::Set(df, 1.6666665459e-1f));
  y = hn::Add(hn::Mul(y, r), hn::Set(df, 5.0000001201e-1f));
  y = hn::Add(hn::Add(hn::Mul(y, z), r), hn::Set(df, 1.0f));
  const VG scale = hn::BitCast(df, hn::ShiftLeft<23>(hn::Add(n, hn::Set(di, 127))));
  return hn::Mul(y, scale);
}

// tanh x for x in [0, 4] (Cephes' tanhf): an odd polynomial below 0.625,
// 1 - 2 / (e^2x + 1) above.
template <class DG, class VG = hn::Vec<DG>>
HWY_INLINE VG tanh_f(DG df, VG x) {
  const VG one = hn::Set(df, 1.0f);
  const VG e = exp_f(df, hn::Add(x, x));
  const VG high = hn::Sub(one, hn::Div(hn::Set(df, 2.0f), hn::Add(e, one)));
  const VG s = hn::Mul(x, x);
  VG y = hn::Set(df, -5.70498872745e-3f);
  y = hn::Add(hn::Mul(y, s), hn::Set(df, 2.06390887954e-2f));
  y = hn::Add(hn::Mul(y, s), hn::Set(df, -5.37397155531e-2f));
  y = hn::Add(hn::Mul(y, s), hn::Set(df, 1.33314422036e-1f));
  y = hn::Add(hn::Mul(y, s), hn::Set(df, -3.33332819422e-1f));
  const VG low = hn::Add(hn::Mul(hn::Mul(y, s), x), x);
  return hn::IfThenElse(hn::Lt(x, hn::Set(df, 0.625f)), low, high);
}

// A length (never negative) in single precision, as float(length(...)) in
// the fragment stage.  From 2^128 - 2^103 on the nearest float is infinity;
// Highway's emulated target clamps to the largest float instead, so such
// lengths become NaN first, which shades the same as infinity: white.
HWY_INLINE VF to_float(D d, DF df, V v) {
  const V limit = hn::Set(d, 0x1.ffffffp127);
  v = hn::IfThenElse(hn::Lt(v, limit), v, hn::Set(d, std::numeric_limits<double>::quiet_NaN()));
  return hn::DemoteTo(df, v);
}

// Each sample's colour from its state and orbit's end, in two passes, so
// that each pass's chain of dependent operations is short enough for the
// processor to overlap many samples.  The first gives r = |z| and
// dr = |dz/dc| in single precision, into red and green; a sample that is
// not an escaped orbit gets r = -1 (inside) or -2 (white), which no length
// is.  The second shades.
void shade(const scratch &s, size_t m) {
  const D d;
  const DF df;
  for (size_t k = 0; k < m; k += L) {
    const V state = hn::Load(d, s.state + k);
    const V mark = hn::IfThenElse(hn::Eq(state, hn::Set(d, INSIDE)), hn::Set(d, -1.0),
                                  hn::Set(d, -2.0));
    const M orbit = hn::Eq(state, hn::Set(d, ORBIT));
    if (hn::AllFalse(d, orbit)) {
      const VF r = hn::DemoteTo(df, mark);
      hn::Store(r, df, s.red + k);
      hn::Store(r, df, s.green + k);
      continue;
    }
    const V zx = hn::Load(d, s.zx + k), zy = hn::Load(d, s.zy + k);
    const V wx = hn::Load(d, s.wx + k), wy = hn::Load(d, s.wy + k);
    const V r = hn::Sqrt(hn::Add(hn::Mul(zx, zx), hn::Mul(zy, zy)));
    const V dr = hn::Sqrt(hn::Add(hn::Mul(wx, wx), hn::Mul(wy, wy)));
    hn::Store(to_float(d, df, hn::IfThenElse(orbit, r, mark)), df, s.red + k);
    hn::Store(to_float(d, df, dr), df, s.green + k);
  }

  const hn::ScalableTag<float> dg;
  using VG = hn::Vec<decltype(dg)>;
  using MG = hn::Mask<decltype(dg)>;
  const VG zero = hn::Zero(dg), one = hn::Set(dg, 1.0f), four = hn::Set(dg, 4.0f);
  const VG inside_mark = hn::Set(dg, -1.0f), white_mark = hn::Set(dg, -2.0f);
  auto finite = [](decltype(dg) g, VG x) HWY_ATTR { return hn::Eq(hn::Sub(x, x), hn::Zero(g)); };
  for (size_t k = 0; k < m; k += hn::Lanes(dg)) {
    const VG r = hn::Load(dg, s.red + k), dr = hn::Load(dg, s.green + k);
    const MG inside = hn::Eq(r, inside_mark), white = hn::Eq(r, white_mark);
    if (hn::AllTrue(dg, hn::Or(inside, white))) {
      hn::Store(one, dg, s.red + k);
      hn::Store(hn::IfThenElse(inside, zero, one), dg, s.green + k);
      continue;
    }
    const VG de = hn::Div(hn::Mul(hn::Mul(hn::Set(dg, 2.0f), r), log_f(dg, r)), dr);
    // clamp(de, 0, 4), with a NaN taken to 0 (it is white anyway) so the
    // polynomials only ever see [0, 4].
    VG c = hn::IfThenElse(hn::Gt(de, zero), de, zero);
    c = hn::IfThenElse(hn::Lt(c, four), c, four);
    const VG t = tanh_f(dg, c);
    const MG defined =
        hn::And(hn::And(finite(dg, de), finite(dg, dr)), hn::And(finite(dg, r), finite(dg, t)));
    const VG g = hn::IfThenElse(defined, t, one);
    hn::Store(hn::IfThenElse(hn::Or(inside, white), one, g), dg, s.red + k);
    hn::Store(hn::IfThenElse(inside, zero, hn::IfThenElse(white, one, g)), dg, s.green + k);
  }
}

// NOLINTNEXTLINE(google-readability-namespace-comments)
}  // namespace HWY_NAMESPACE
}  // namespace creasewell
HWY_AFTER_NAMESPACE();

#endif  // CREASEWELL_ENGINE_SHADE_INL_H_
