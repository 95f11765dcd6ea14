// A complex number in MPFR, and the few operations the folds and the
// orbit need, all at one working precision: how deep a view is (deep.cpp)
// and its reference orbit (reference.cpp) take the same steps.
#pragma once

#include "common/precise.h"

struct mp_complex {
  real x, y;
  explicit mp_complex(int bits) : x(0.0, bits), y(0.0, bits) {}
};

inline void set(mp_complex &to, const point2 &p) {
  const real x = p.re(), y = p.im();
  mpfr_set(to.x.v, x.v, MPFR_RNDN);
  mpfr_set(to.y.v, y.v, MPFR_RNDN);
}
inline void set(mp_complex &to, const mp_complex &from) {
  mpfr_set(to.x.v, from.x.v, MPFR_RNDN);
  mpfr_set(to.y.v, from.y.v, MPFR_RNDN);
}
inline void subtract(mp_complex &to, const mp_complex &a, const mp_complex &b) {
  mpfr_sub(to.x.v, a.x.v, b.x.v, MPFR_RNDN);
  mpfr_sub(to.y.v, a.y.v, b.y.v, MPFR_RNDN);
}
// to = a^2 + c; t is scratch.  `to` may be `a`.
inline void square_add(mp_complex &to, const mp_complex &a, const mp_complex &c, mp_complex &t) {
  mpfr_sqr(t.x.v, a.x.v, MPFR_RNDN);
  mpfr_sqr(t.y.v, a.y.v, MPFR_RNDN);
  mpfr_sub(t.x.v, t.x.v, t.y.v, MPFR_RNDN);
  mpfr_mul(t.y.v, a.x.v, a.y.v, MPFR_RNDN);
  mpfr_mul_2ui(t.y.v, t.y.v, 1, MPFR_RNDN);
  mpfr_add(to.x.v, t.x.v, c.x.v, MPFR_RNDN);
  mpfr_add(to.y.v, t.y.v, c.y.v, MPFR_RNDN);
}
