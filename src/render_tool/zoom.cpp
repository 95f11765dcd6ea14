#include "zoom.h"

#include "common/limits.h"
#include "common/precise.h"

#include <mpfr.h>

#include <cmath>
#include <cstdint>
#include <cstring>

namespace {

// The exact value lies between two bounds, each step of its computation
// rounded outwards: where both bounds round to the same double, that double
// is the nearest to it.  The bounds close in as the precision grows, so
// only a value within some 2^-16000 of itself from a midpoint between two
// doubles (one that is a midpoint exactly, if any radius gives one) is
// still open at the last precision; it goes to the double with the even
// last bit, as rounding to nearest takes a midpoint.
double scaled_part(double part, const glm::dvec2 &radius, int k, int n) {
  if (part == 0.0 || k == n - 1) return part;  // the session's own radius, exactly
  // |part| (4 / (x^2 + y^2))^(j / 2m): the factor's exponent j / m with
  // j = n - 1 - k and m = n - 1, both positive.
  const unsigned long j = static_cast<unsigned long>(n - 1 - k), m = static_cast<unsigned long>(n - 1);
  double low = 0.0, high = 0.0;
  for (mpfr_prec_t bits = 128; bits <= 16384; bits *= 2) {
    const int b = int(bits);
    real xx_lo(0.0, b), xx_hi(0.0, b), yy_lo(0.0, b), yy_hi(0.0, b), lo(0.0, b), hi(0.0, b);
    mpfr_set_d(lo.v, radius.x, MPFR_RNDN);  // exact: a double fits in 128 bits
    mpfr_sqr(xx_lo.v, lo.v, MPFR_RNDD);
    mpfr_sqr(xx_hi.v, lo.v, MPFR_RNDU);
    mpfr_set_d(lo.v, radius.y, MPFR_RNDN);
    mpfr_sqr(yy_lo.v, lo.v, MPFR_RNDD);
    mpfr_sqr(yy_hi.v, lo.v, MPFR_RNDU);
    // The squared magnitude, then 4 over it: the larger sum gives the lower
    // quotient.
    mpfr_add(lo.v, xx_hi.v, yy_hi.v, MPFR_RNDU);
    mpfr_add(hi.v, xx_lo.v, yy_lo.v, MPFR_RNDD);
    mpfr_ui_div(lo.v, 4, lo.v, MPFR_RNDD);
    mpfr_ui_div(hi.v, 4, hi.v, MPFR_RNDU);
    // log, times j / 2m, exp: each increasing, so the bounds stay in order
    // whatever the sign of the logarithm (a fall or a rise).
    mpfr_log(lo.v, lo.v, MPFR_RNDD);
    mpfr_log(hi.v, hi.v, MPFR_RNDU);
    mpfr_mul_ui(lo.v, lo.v, j, MPFR_RNDD);
    mpfr_mul_ui(hi.v, hi.v, j, MPFR_RNDU);
    mpfr_div_ui(lo.v, lo.v, 2 * m, MPFR_RNDD);
    mpfr_div_ui(hi.v, hi.v, 2 * m, MPFR_RNDU);
    mpfr_exp(lo.v, lo.v, MPFR_RNDD);
    mpfr_exp(hi.v, hi.v, MPFR_RNDU);
    mpfr_mul_d(lo.v, lo.v, std::fabs(part), MPFR_RNDD);
    mpfr_mul_d(hi.v, hi.v, std::fabs(part), MPFR_RNDU);
    low = mpfr_get_d(lo.v, MPFR_RNDN);
    high = mpfr_get_d(hi.v, MPFR_RNDN);
    if (low == high) break;
  }
  double nearest = low;
  if (low != high) {
    uint64_t bits = 0;
    std::memcpy(&bits, &low, sizeof bits);
    if (bits & 1) nearest = high;
  }
  // Sessions hold no part below 1e-300 but 0 (session.h), and neither does
  // a frame.
  if (nearest < 1e-300) return 0.0;
  return part < 0 ? -nearest : nearest;
}

}  // namespace

glm::dvec2 zoom_radius(const glm::dvec2 &radius, int k, int n) {
  return {scaled_part(radius.x, radius, k, n), scaled_part(radius.y, radius, k, n)};
}

int zoom_iterations(int last, int k, int n) {
  // span k / m + 1/2, rounded down: (2 span k + m) / 2m in integers, every
  // term positive (span at most 2^24, k at most 10^6: far inside 64 bits).
  const int64_t span = int64_t(last) - MIN_ITERATIONS, m = int64_t(n) - 1;
  return MIN_ITERATIONS + int((2 * span * k + m) / (2 * m));
}
