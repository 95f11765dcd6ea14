// The processor renderer's per-pixel maths, compiled once per instruction
// set (Highway's foreach_target) and chosen at run time: the fragment
// stage's folds and iteration in double precision, its shading in single
// precision, for the samples of one image row at a time.
//
// Every target must give the same bytes, so the kernel uses only operations
// that IEEE defines exactly and Highway implements alike everywhere: add,
// subtract, multiply, divide, square root, compare, select, conversions of
// values in range, bit manipulation.  Never a fused multiply-add (Mul, then
// Add), never an approximation; log and tanh are written out below from
// those operations.
#include "engine/kernel.h"
#include "engine/bla.h"

#include <climits>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <limits>

#undef HWY_TARGET_INCLUDE
#define HWY_TARGET_INCLUDE "engine/kernel.cpp"
#include <hwy/foreach_target.h>  // IWYU pragma: keep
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

// The loops over the vectors side by side are unrolled, so that each
// vector stays in a register.
#define UNROLLED _Pragma("GCC unroll 8")


// --- Folds and the first steps ---------------------------------------------

// A value with a NaN or an infinity stays so through every later fold
// (the square of a non-finite part is non-finite, and adding finite or
// non-finite parts keeps it so) and through the iteration, whose first
// check, or the first after z = c, then fails: such a sample is white.  So
// folding stops once every lane is so; the mask is of the finite lanes.
HWY_INLINE M finite(D d, V x, V y) {
  return hn::Eq(hn::Add(hn::Sub(x, x), hn::Sub(y, y)), hn::Zero(d));
}

// One fold of the dual number (x, y; ex, ey) about f, given d = c - f (or
// d = c for the newest point in centering mode): c = d^2 + f with the
// derivative 2 d dc, as the fragment stage's cSqr gives them.  The doubled
// products are taken as products with the doubled value: the same numbers
// (a doubling is exact), short of a subnormal product, and one multiply
// fewer on the longest chain of dependent operations.
HWY_INLINE void fold(D d, V dx, V dy, V fx, V fy, V &x, V &y, V &ex, V &ey) {
  const V two = hn::Set(d, 2.0);
  const V tx = hn::Mul(two, dx), ty = hn::Mul(two, dy);
  const V u = hn::Sub(hn::Mul(tx, ex), hn::Mul(ty, ey));
  const V w = hn::Add(hn::Mul(tx, ey), hn::Mul(ty, ex));
  x = hn::Add(hn::Sub(hn::Mul(dx, dx), hn::Mul(dy, dy)), fx);
  y = hn::Add(hn::Mul(tx, dy), fy);
  ex = u;
  ey = w;
}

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

// The first steps of K vectors of orbits side by side; a lane stops (keeps
// its z) at the first check that fails.  The mask of lanes still going.
template <int K, bool derivative>
HWY_INLINE void first_steps(D d, V (&zx)[K], V (&zy)[K], V (&wx)[K], V (&wy)[K],
                            const V (&cx)[K], const V (&cy)[K], const V (&ex)[K],
                            const V (&ey)[K], M (&going)[K]) {
  const V bound = hn::Set(d, ESCAPE);
  const V two = doubling(d);
  UNROLLED
  for (int v = 0; v < K; ++v) going[v] = hn::FirstN(d, hn::Lanes(d));
  for (int n = 0; n < FIRST; ++n) {
    bool any = false;
    UNROLLED
    for (int v = 0; v < K; ++v) {
      const V x2 = hn::Mul(zx[v], zx[v]), y2 = hn::Mul(zy[v], zy[v]);
      going[v] = hn::And(going[v], hn::Lt(hn::Add(x2, y2), bound));
      any = any || !hn::AllFalse(d, going[v]);
      V nx = zx[v], ny = zy[v], mx = wx[v], my = wy[v];
      step<derivative>(two, x2, y2, cx[v], cy[v], ex[v], ey[v], nx, ny, mx, my);
      zx[v] = hn::IfThenElse(going[v], nx, zx[v]);
      zy[v] = hn::IfThenElse(going[v], ny, zy[v]);
      wx[v] = hn::IfThenElse(going[v], mx, wx[v]);
      wy[v] = hn::IfThenElse(going[v], my, wy[v]);
    }
    if (!any) break;
  }
}

// Samples at .. at + FOLDS * L - 1 of a sample row: the view transform, the
// pixel size as derivative, every fold, the first steps; into s.
template <bool julia>
void fold_samples(const plan &p, double ty, size_t at, const scratch &s) {
  const D d;
  const fractal &f = *p.f;
  // p = center + cMul(radius, aspect * t), t the interpolant.
  const V rx = hn::Set(d, f.radius[0]), ry = hn::Set(d, f.radius[1]);
  const V ay = hn::Set(d, f.aspect[1] * ty);
  V x[FOLDS], y[FOLDS], ex[FOLDS], ey[FOLDS];
  UNROLLED
  for (int v = 0; v < FOLDS; ++v) {
    const V ax = hn::Mul(hn::Set(d, f.aspect[0]), hn::Load(d, s.t + at + v * L));
    x[v] = hn::Add(hn::Set(d, f.center[0]), hn::Sub(hn::Mul(rx, ax), hn::Mul(ry, ay)));
    y[v] = hn::Add(hn::Set(d, f.center[1]), hn::Add(hn::Mul(rx, ay), hn::Mul(ry, ax)));
    ex[v] = hn::Set(d, p.px);
    ey[v] = hn::Zero(d);
  }
  if (p.count > 0) {
    const V fx = hn::Set(d, f.points[0]), fy = hn::Set(d, f.points[1]);
    UNROLLED
    for (int v = 0; v < FOLDS; ++v) {
      const V dx = f.centering ? x[v] : hn::Sub(x[v], fx);
      const V dy = f.centering ? y[v] : hn::Sub(y[v], fy);
      fold(d, dx, dy, fx, fy, x[v], y[v], ex[v], ey[v]);
    }
  }
  for (int i = 1; i < p.count; ++i) {
    const V fx = hn::Set(d, f.points[2 * i]), fy = hn::Set(d, f.points[2 * i + 1]);
    UNROLLED
    for (int v = 0; v < FOLDS; ++v)
      fold(d, hn::Sub(x[v], fx), hn::Sub(y[v], fy), fx, fy, x[v], y[v], ex[v], ey[v]);
    // A non-finite part, either one, makes the next x non-finite, so x
    // alone tells.
    if ((i & 3) == 0) {
      bool any = false;
      UNROLLED
      for (int v = 0; v < FOLDS; ++v)
        any = any || !hn::AllFalse(d, hn::Eq(hn::Sub(x[v], x[v]), hn::Zero(d)));
      if (!any) break;
    }
  }

  M defined[FOLDS], going[FOLDS];
  V zx[FOLDS], zy[FOLDS], wx[FOLDS], wy[FOLDS];
  V cx[FOLDS], cy[FOLDS], gx[FOLDS], gy[FOLDS];
  UNROLLED
  for (int v = 0; v < FOLDS; ++v) {
    defined[v] = finite(d, x[v], y[v]);
    if (julia) {  // z starts at the folded point, c is the oldest point
      zx[v] = x[v], zy[v] = y[v], wx[v] = ex[v], wy[v] = ey[v];
      cx[v] = hn::Set(d, f.points[2 * (p.count - 1)]);
      cy[v] = hn::Set(d, f.points[2 * (p.count - 1) + 1]);
      gx[v] = gy[v] = hn::Zero(d);
    } else {  // z starts at 0, c is the folded point
      zx[v] = zy[v] = wx[v] = wy[v] = hn::Zero(d);
      cx[v] = x[v], cy[v] = y[v], gx[v] = ex[v], gy[v] = ey[v];
    }
  }
  first_steps<FOLDS, !julia>(d, zx, zy, wx, wy, cx, cy, gx, gy, going);
  UNROLLED
  for (int v = 0; v < FOLDS; ++v) {
    const size_t k = at + v * L;
    hn::Store(zx[v], d, s.zx + k);
    hn::Store(zy[v], d, s.zy + k);
    hn::Store(wx[v], d, s.wx + k);
    hn::Store(wy[v], d, s.wy + k);
    if (!julia) {
      hn::Store(cx[v], d, s.cx + k);
      hn::Store(cy[v], d, s.cy + k);
      hn::Store(gx[v], d, s.ex + k);
      hn::Store(gy[v], d, s.ey + k);
    }
    const V state = hn::IfThenElse(going[v], hn::Set(d, GOING), hn::Set(d, ORBIT));
    hn::Store(hn::IfThenElse(defined[v], state, hn::Set(d, WHITE)), d, s.state + k);
  }
}

// --- The remaining steps ---------------------------------------------------

// The cycle stop, Brent's: every CHUNK steps (of the row's count, the same
// moments for every lane) each lane's z is compared, bit for bit, with the
// one it saved, and saved anew at gaps of CHUNK, 2 CHUNK, 4 CHUNK ... steps.
// An orbit that comes back to a value repeats for ever and never escapes:
// inside, as the full count of steps would find it.  A cycle of period p
// is found once a gap passes a multiple of p (and of CHUNK) past its start.
// Checks that a run of steps leaves out only find the cycle later; a
// comparison always comes after its save, never at it.
constexpr int CHUNK = 16;

// The orbits in flight: value z, derivative w, constant c with derivative e,
// the step count at which each lane's orbit has taken all its steps, and
// each lane's sample (-1: none); for the cycle stop, the saved z (as bits),
// the step count of its next save and the gap to the one after, and
// whether the lane's orbit came back to it.
struct orbits {
  HWY_ALIGN double zx[ORBITS * L], zy[ORBITS * L], wx[ORBITS * L], wy[ORBITS * L];
  HWY_ALIGN double cx[ORBITS * L], cy[ORBITS * L], ex[ORBITS * L], ey[ORBITS * L];
  HWY_ALIGN int64_t sx[ORBITS * L], sy[ORBITS * L];
  HWY_ALIGN double save_at[ORBITS * L], gap[ORBITS * L];  // step counts, exact
  HWY_ALIGN int64_t cycled[ORBITS * L];
  int64_t end[ORBITS * L];  // 64 bits: a row of orbits inside the set at the
                            // highest limit takes more than 2^31 steps
  int sample[ORBITS * L];
};

// Whether any of the K vectors' orbits is back at its saved z at step
// `now`, marking those lanes; then the saves due.
template <int K>
HWY_INLINE bool repeated(orbits &o, const V (&zx)[K], const V (&zy)[K], int64_t now) {
  const D d;
  const hn::RebindToSigned<D> di;
  const V at = hn::Set(d, double(now));
  bool any = false;
  UNROLLED
  for (int v = 0; v < K; ++v) {
    const auto bx = hn::BitCast(di, zx[v]), by = hn::BitCast(di, zy[v]);
    const auto sx = hn::Load(di, o.sx + v * L), sy = hn::Load(di, o.sy + v * L);
    const auto back = hn::And(hn::Eq(bx, sx), hn::Eq(by, sy));
    if (HWY_UNLIKELY(!hn::AllFalse(di, back))) {
      any = true;
      hn::Store(hn::IfThenElseZero(back, hn::Set(di, 1)), di, o.cycled + v * L);
    }
    const V save_at = hn::Load(d, o.save_at + v * L), gap = hn::Load(d, o.gap + v * L);
    const M save = hn::Ge(at, save_at);
    const auto keep = hn::RebindMask(di, save);
    hn::Store(hn::IfThenElse(keep, bx, sx), di, o.sx + v * L);
    hn::Store(hn::IfThenElse(keep, by, sy), di, o.sy + v * L);
    hn::Store(hn::IfThenElse(save, hn::Add(at, gap), save_at), d, o.save_at + v * L);
    hn::Store(hn::IfThenElse(save, hn::Add(gap, gap), gap), d, o.gap + v * L);
  }
  return any;
}

// Up to n steps of K vectors of orbits from the row's step count `now`,
// stopping before the step at which any lane's |z|^2 is not below ESCAPE
// (NaN included), or (with the cycle stop) at which any lane's orbit is
// back at a value it had; the steps taken.
template <int K, bool derivative, bool cycles>
HWY_INLINE int steps(orbits &o, int n, int64_t now) {
  const D d;
  V zx[K], zy[K], wx[K], wy[K], cx[K], cy[K], ex[K], ey[K];
  UNROLLED
  for (int v = 0; v < K; ++v) {
    zx[v] = hn::Load(d, o.zx + v * L);
    zy[v] = hn::Load(d, o.zy + v * L);
    wx[v] = hn::Load(d, o.wx + v * L);
    wy[v] = hn::Load(d, o.wy + v * L);
    cx[v] = hn::Load(d, o.cx + v * L);
    cy[v] = hn::Load(d, o.cy + v * L);
    ex[v] = hn::Load(d, o.ex + v * L);
    ey[v] = hn::Load(d, o.ey + v * L);
  }
  const V bound = hn::Set(d, ESCAPE);
  const V two = doubling(d);
  int k = 0;
  for (; k < n; ++k) {
    V x2[K], y2[K];
    UNROLLED
    for (int v = 0; v < K; ++v) {
      x2[v] = hn::Mul(zx[v], zx[v]);
      y2[v] = hn::Mul(zy[v], zy[v]);
    }
    M below = hn::Lt(hn::Add(x2[0], y2[0]), bound);
    UNROLLED
    for (int v = 1; v < K; ++v) below = hn::And(below, hn::Lt(hn::Add(x2[v], y2[v]), bound));
    if (!hn::AllTrue(d, below)) break;
    // Not at a call's first step: the call before may have saved there.
    if (cycles && k > 0 && ((now + k) & (CHUNK - 1)) == 0 && repeated<K>(o, zx, zy, now + k))
      break;
    UNROLLED
    for (int v = 0; v < K; ++v)
      step<derivative>(two, x2[v], y2[v], cx[v], cy[v], ex[v], ey[v], zx[v], zy[v], wx[v], wy[v]);
  }
  UNROLLED
  for (int v = 0; v < K; ++v) {
    hn::Store(zx[v], d, o.zx + v * L);
    hn::Store(zy[v], d, o.zy + v * L);
    hn::Store(wx[v], d, o.wx + v * L);
    hn::Store(wy[v], d, o.wy + v * L);
  }
  return k;
}

template <bool derivative, bool cycles>
int steps_of(int vectors, orbits &o, int n, int64_t now) {
  static_assert(ORBITS <= 4, "1 to 4 vectors");
  switch (vectors) {
    case 1: return steps<1, derivative, cycles>(o, n, now);
    case 2: return steps<ORBITS < 2 ? ORBITS : 2, derivative, cycles>(o, n, now);
    case 3: return steps<ORBITS < 3 ? ORBITS : 3, derivative, cycles>(o, n, now);
    default: return steps<ORBITS, derivative, cycles>(o, n, now);
  }
}

// Iterates the GOING samples [0, m) of s on from their first steps; each
// one's orbit ends in s (ORBIT), or it stays below the bound for all the
// steps (INSIDE).  The lanes are fed from the row as their orbits end, so
// no lane waits for another's.
template <bool julia, bool cycles>
void iterate(const plan &p, const scratch &s, size_t m) {
  constexpr int S = ORBITS * int(L);
  orbits o;
  const double jx = julia ? p.f->points[2 * (p.count - 1)] : 0.0;
  const double jy = julia ? p.f->points[2 * (p.count - 1) + 1] : 0.0;
  size_t next = 0;
  int64_t now = 0;  // steps taken by the lanes since the start
  bool drained = false;
  // A saved z that no orbit still going has: a NaN.  The next sample into
  // lane l; false when there is none.
  constexpr int64_t none = INT64_C(0x7ff8000000000bad);
  auto take = [&](int l) HWY_ATTR {
    o.sx[l] = o.sy[l] = none;
    o.save_at[l] = double(now);
    o.gap[l] = CHUNK;
    o.cycled[l] = 0;
    while (next < m && s.state[next] != GOING) ++next;
    if (next >= m) {
      drained = true;
      o.zx[l] = o.zy[l] = o.wx[l] = o.wy[l] = 0;
      o.cx[l] = o.cy[l] = o.ex[l] = o.ey[l] = 0;
      o.end[l] = INT64_MAX;
      o.save_at[l] = HUGE_VAL;  // its z, 0, repeats: it never saves it
      o.sample[l] = -1;
      return false;
    }
    const size_t k = next++;
    o.sample[l] = int(k);
    o.end[l] = now + (p.iterations - FIRST);
    o.zx[l] = s.zx[k];
    o.zy[l] = s.zy[k];
    o.wx[l] = s.wx[k];
    o.wy[l] = s.wy[k];
    o.cx[l] = julia ? jx : s.cx[k];
    o.cy[l] = julia ? jy : s.cy[k];
    o.ex[l] = julia ? 0.0 : s.ex[k];
    o.ey[l] = julia ? 0.0 : s.ey[k];
    return true;
  };

  int vectors = ORBITS, active = 0;
  for (int l = 0; l < S; ++l) active += take(l);
  while (active > 0) {
    // Once the row is used up, the orbits still going are packed into as
    // few vectors as hold them.
    if (drained && active <= (vectors - 1) * int(L)) {
      int to = 0;
      for (int l = 0; l < vectors * int(L); ++l) {
        if (o.sample[l] < 0) continue;
        o.zx[to] = o.zx[l], o.zy[to] = o.zy[l], o.wx[to] = o.wx[l], o.wy[to] = o.wy[l];
        o.cx[to] = o.cx[l], o.cy[to] = o.cy[l], o.ex[to] = o.ex[l], o.ey[to] = o.ey[l];
        o.end[to] = o.end[l], o.sample[to] = o.sample[l];
        o.sx[to] = o.sx[l], o.sy[to] = o.sy[l], o.save_at[to] = o.save_at[l];
        o.gap[to] = o.gap[l], o.cycled[to] = o.cycled[l];
        ++to;
      }
      for (int l = to; l < vectors * int(L); ++l) take(l);
      vectors = (active + int(L) - 1) / int(L);
    }
    int64_t end = INT64_MAX;
    for (int l = 0; l < vectors * int(L); ++l) end = o.end[l] < end ? o.end[l] : end;
    now += steps_of<!julia, cycles>(vectors, o, int(end - now), now);
    for (int l = 0; l < vectors * int(L); ++l) {
      const bool escaped = !(o.zx[l] * o.zx[l] + o.zy[l] * o.zy[l] < ESCAPE);
      if (!escaped && o.end[l] != now && !o.cycled[l]) continue;
      const size_t at = size_t(o.sample[l]);
      s.zx[at] = o.zx[l];
      s.zy[at] = o.zy[l];
      s.wx[at] = o.wx[l];
      s.wy[at] = o.wy[l];
      s.state[at] = escaped ? ORBIT : INSIDE;
      if (!take(l)) --active;
    }
  }
}

// --- Deep views --------------------------------------------------------------

// The iteration of a deep view's samples, which perturb.cpp folded: each
// sample's difference q from the reference value Z steps as
// q = (2 Z + q) q + dc.  Where the sample's orbit z = Z + q comes nearer the
// critical point 0 than its difference is large (|z| < |q|), or the
// reference has ended, q becomes z itself and the orbit goes on from the
// start of the orbit of 0 (rebasing): the reference the difference is
// taken from is then never far, and no pixel is wrong by a glitch.  The
// derivative steps with the whole value z, as the fragment stage's does.
//
// Each lane gathers its reference values at its own step, and is fed from
// the row as its orbit ends; while every lane is at the same step (lanes
// started together, none rebased), one load serves them all.  The lanes
// take as many steps at a time as none of them reaches its limit or its
// reference's end in; those two, and the lanes' ends, are dealt with lane
// by lane between the runs of steps, by the same operations.
void deep_iterate(const plan &p, const scratch &s, size_t m) {
  const D d;
  const hn::RebindToSigned<D> di;
  using VI = hn::Vec<decltype(di)>;
  // Vectors side by side, as the shallow orbits go (ORBITS).
  constexpr size_t K = ORBITS, S = K * L;
  const reference &r = *p.deep;
  const double *const base = r.orbit.data();
  const int64_t iterations = p.iterations;
  HWY_ALIGN double qx[S], qy[S], cx[S], cy[S], wx[S], wy[S], gx[S], gy[S];
  HWY_ALIGN int64_t j[S];
  int64_t last[S], n[S];
  size_t sample[S];
  bool alive[S];
  HWY_ALIGN double flag[S];
  bool restarted[S];  // in the latest run of steps
  // Linear runs: the stretch of the table the lane's reference entries are
  // in, and whether it looks for a run when it reaches the stretch's origin.
  const bla *const approx = p.approx;
  const bla_stretch *stretch[S];
  bool seek[S];
  int from[S];  // the longest run it looks for
  // The cycle stop, Brent's: the lane's state (q, j) right after each
  // restart, against the one saved at the latest power of 2 of them.
  int64_t restarts[S], save_at[S], saved_j[S];
  uint64_t saved_x[S], saved_y[S];
  size_t next = 0;
  // The next sample into lane l; false when there is none.
  auto take = [&](size_t l) HWY_ATTR {
    while (next < m && s.state[next] != GOING) ++next;
    if (next >= m) return alive[l] = false;
    const size_t k = next++;
    qx[l] = s.zx[k], qy[l] = s.zy[k], cx[l] = s.cx[k], cy[l] = s.cy[k];
    wx[l] = s.wx[k], wy[l] = s.wy[k], gx[l] = s.ex[k], gy[l] = s.ey[k];
    j[l] = 0, last[l] = r.first_last, n[l] = 0;
    sample[l] = k;
    restarted[l] = false;
    stretch[l] = approx ? &approx->stretch[0] : nullptr;
    seek[l] = approx != nullptr;
    from[l] = 64;
    restarts[l] = 0, save_at[l] = 1, saved_j[l] = -1;
    return alive[l] = true;
  };
  // The sample's end: z at its last check.
  auto end = [&](size_t l, double zx, double zy) HWY_ATTR {
    const size_t k = sample[l];
    s.zx[k] = zx, s.zy[k] = zy, s.wx[k] = wx[l], s.wy[k] = wy[l];
    s.state[k] = zx * zx + zy * zy < ESCAPE ? INSIDE : ORBIT;
  };
  // A lane's orbit restarted from the critical point: whether its state
  // has been here before.  Then it repeats for ever and never escapes.  The
  // steps from a state are the same wherever in the orbit it comes (linear
  // runs included, which the limit never shortens), so the picture is the
  // same as without the stop.
  auto restart = [&](size_t l) HWY_ATTR {
    stretch[l] = approx ? &approx->stretch[r.julia ? 1 : 0] : nullptr;
    seek[l] = approx != nullptr;
    from[l] = 64;
    if (!p.cycles) return false;
    uint64_t bx, by;
    std::memcpy(&bx, &qx[l], sizeof bx);
    std::memcpy(&by, &qy[l], sizeof by);
    if (saved_j[l] == j[l] && saved_x[l] == bx && saved_y[l] == by) return true;
    if (++restarts[l] == save_at[l]) {
      saved_j[l] = j[l], saved_x[l] = bx, saved_y[l] = by;
      save_at[l] *= 2;
    }
    return false;
  };
  auto inside = [&](size_t l) HWY_ATTR { s.state[sample[l]] = INSIDE; };
  for (size_t l = 0; l < S; ++l) take(l);
  const V bound = hn::Set(d, ESCAPE), two = doubling(d);
  const VI one = hn::Set(di, 1), critical = hn::Set(di, r.critical);
  for (;;) {
    // Lane by lane: orbits at their limit end, an orbit at its reference's
    // end rebases (or ends, escaped), and an ended lane takes the next
    // sample.  Then the steps all the lanes can take.
    int64_t steps = INT64_MAX;
    size_t live = S;
    for (size_t l = 0; l < S; ++l) {
      if (alive[l] && restarted[l]) {
        restarted[l] = false;
        if (restart(l)) {
          inside(l);
          take(l);
        }
      }
      while (alive[l]) {
        if (n[l] > iterations) {  // a linear run past the limit: inside
          inside(l);
          take(l);
          continue;
        }
        const double zx = base[2 * j[l]] + qx[l], zy = base[2 * j[l] + 1] + qy[l];
        if (n[l] == iterations || !(zx * zx + zy * zy < ESCAPE)) {
          end(l, zx, zy);
          take(l);
        } else if (j[l] == last[l]) {
          qx[l] = zx, qy[l] = zy, j[l] = r.critical, last[l] = r.critical_last;
          if (restart(l)) {
            inside(l);
            take(l);
          }
        } else if (seek[l] && j[l] >= stretch[l]->origin) {
          const int64_t k = bla_step(*stretch[l], from[l], j[l], qx[l], qy[l], wx[l], wy[l], cx[l], cy[l],
                                     gx[l], gy[l]);
          if (k > 0)
            n[l] += k;
          else
            seek[l] = false;
        } else {
          break;
        }
      }
      if (!alive[l]) continue;
      live = l;
      steps = std::min(steps, std::min(iterations - n[l], last[l] - j[l]));
      // A lane that looks for a run stops at the stretch's origin.
      if (seek[l]) steps = std::min(steps, stretch[l]->origin - j[l]);
    }
    if (live == S) return;
    // An idle lane repeats a live one, whose steps it cannot disturb.
    for (size_t l = 0; l < S; ++l)
      if (!alive[l]) {
        qx[l] = qx[live], qy[l] = qy[live], cx[l] = cx[live], cy[l] = cy[live];
        wx[l] = wx[live], wy[l] = wy[live], gx[l] = gx[live], gy[l] = gy[live];
        j[l] = j[live], last[l] = last[live];
      }
    bool together = true;
    for (size_t l = 1; l < S; ++l) together = together && j[l] == j[0];
    V Qx[K], Qy[K], Wx[K], Wy[K], Cx[K], Cy[K], Gx[K], Gy[K];
    VI J[K];
    UNROLLED
    for (size_t v = 0; v < K; ++v) {
      Qx[v] = hn::Load(d, qx + v * L), Qy[v] = hn::Load(d, qy + v * L);
      Wx[v] = hn::Load(d, wx + v * L), Wy[v] = hn::Load(d, wy + v * L);
      Cx[v] = hn::Load(d, cx + v * L), Cy[v] = hn::Load(d, cy + v * L);
      Gx[v] = hn::Load(d, gx + v * L), Gy[v] = hn::Load(d, gy + v * L);
      J[v] = hn::Load(di, j + v * L);
    }
    int64_t step = j[0], k = 0;
    bool rebased = false;
    for (; k < steps && !rebased; ++k) {
      V Zx[K], Zy[K], x[K], y[K], r2[K];
      UNROLLED
      for (size_t v = 0; v < K; ++v) {
        if (together) {
          Zx[v] = hn::Set(d, base[2 * step]);
          Zy[v] = hn::Set(d, base[2 * step + 1]);
        } else {
          const VI at = hn::ShiftLeft<1>(J[v]);
          Zx[v] = hn::GatherIndex(d, base, at);
          Zy[v] = hn::GatherIndex(d, base + 1, at);
        }
        x[v] = hn::Add(Zx[v], Qx[v]);
        y[v] = hn::Add(Zy[v], Qy[v]);
        r2[v] = hn::Add(hn::Mul(x[v], x[v]), hn::Mul(y[v], y[v]));
      }
      M below = hn::Lt(r2[0], bound);
      UNROLLED
      for (size_t v = 1; v < K; ++v) below = hn::And(below, hn::Lt(r2[v], bound));
      if (!hn::AllTrue(d, below)) break;
      M rebase[K];
      bool any = false;
      UNROLLED
      for (size_t v = 0; v < K; ++v) {
        rebase[v] = hn::Lt(r2[v], hn::Add(hn::Mul(Qx[v], Qx[v]), hn::Mul(Qy[v], Qy[v])));
        any = any || !hn::AllFalse(d, rebase[v]);
      }
      if (HWY_UNLIKELY(any)) {
        // The lanes' ends move: the run stops after this step.
        rebased = true;
        bool all = true;
        for (size_t v = 0; v < K; ++v) {
          Qx[v] = hn::IfThenElse(rebase[v], x[v], Qx[v]);
          Qy[v] = hn::IfThenElse(rebase[v], y[v], Qy[v]);
          Zx[v] = hn::IfThenZeroElse(rebase[v], Zx[v]);
          Zy[v] = hn::IfThenZeroElse(rebase[v], Zy[v]);
          if (together) J[v] = hn::Set(di, step);
          J[v] = hn::IfThenElse(hn::RebindMask(di, rebase[v]), critical, J[v]);
          hn::Store(hn::IfThenElseZero(rebase[v], hn::Set(d, 1.0)), d, flag + v * L);
          all = all && hn::AllTrue(d, rebase[v]);
        }
        for (size_t l = 0; l < S; ++l)
          if (flag[l] != 0.0) last[l] = r.critical_last, restarted[l] = true;
        together = together && all;
        if (together) step = r.critical;
      }
      UNROLLED
      for (size_t v = 0; v < K; ++v) {
        const V tx = hn::Mul(two, x[v]), ty = hn::Mul(two, y[v]);
        const V nWx = hn::Add(hn::Sub(hn::Mul(tx, Wx[v]), hn::Mul(ty, Wy[v])), Gx[v]);
        const V nWy = hn::Add(hn::Add(hn::Mul(tx, Wy[v]), hn::Mul(ty, Wx[v])), Gy[v]);
        // 2 Z + q, as Z + z: z is at hand, and two products fewer.
        const V ux = hn::Add(Zx[v], x[v]), uy = hn::Add(Zy[v], y[v]);
        const V nQx = hn::Add(hn::Sub(hn::Mul(ux, Qx[v]), hn::Mul(uy, Qy[v])), Cx[v]);
        const V nQy = hn::Add(hn::Add(hn::Mul(ux, Qy[v]), hn::Mul(uy, Qx[v])), Cy[v]);
        Qx[v] = nQx, Qy[v] = nQy, Wx[v] = nWx, Wy[v] = nWy;
        if (!together) J[v] = hn::Add(J[v], one);
      }
      ++step;
    }
    UNROLLED
    for (size_t v = 0; v < K; ++v) {
      if (together) J[v] = hn::Set(di, step);
      hn::Store(Qx[v], d, qx + v * L), hn::Store(Qy[v], d, qy + v * L);
      hn::Store(Wx[v], d, wx + v * L), hn::Store(Wy[v], d, wy + v * L);
      hn::Store(J[v], di, j + v * L);
    }
    for (size_t l = 0; l < S; ++l) n[l] += k;
  }
}

// --- Shading -----------------------------------------------------------------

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

// --- A segment of a row --------------------------------------------------

template <bool julia>
void samples(const plan &p, double ty, size_t m, const scratch &s) {
  for (size_t at = 0; at < m; at += FOLDS * L) fold_samples<julia>(p, ty, at, s);
  if (p.cycles)
    iterate<julia, true>(p, s, m);
  else
    iterate<julia, false>(p, s, m);
}

void segment(const plan &p, int y, int x, int n, const scratch &s, unsigned char *rgb) {
  const hn::ScalableTag<float> df;
  const size_t lanes = hn::Lanes(df);
  const int N = p.samples;
  const size_t m = size_t(n) * size_t(N);
  // Each sample column's interpolants, one after the other.
  for (int i = 0; i < N; ++i)
    std::memcpy(s.t + size_t(i) * n, p.tx + size_t(i) * p.columns + (x - p.x0),
                sizeof(double) * size_t(n));
  for (size_t k = m; k < m + FOLDS * L; ++k) s.t[k] = 0.0;
  for (size_t q = 0; q < size_t(n); q += lanes) {
    hn::Store(hn::Zero(df), df, s.sum_red + q);
    hn::Store(hn::Zero(df), df, s.sum_green + q);
  }
  const int gl_row = p.height - 1 - y;
  for (int j = 0; j < N; ++j) {
    // The interpolant's y at the sample, in single precision as the
    // fragment stage has it.
    const double ty = double(float((double(gl_row) + (j + 0.5) / N) / p.height * 2 - 1));
    if (p.deep) {
      perturb_folds(p, ty, m, s);
      deep_iterate(p, s, m);
    } else if (p.julia)
      samples<true>(p, ty, m, s);
    else
      samples<false>(p, ty, m, s);
    shade(s, m);
    // A pixel's samples are summed in a fixed order: rows, then columns.
    for (int i = 0; i < N; ++i)
      for (size_t q = 0; q < size_t(n); q += lanes) {
        const size_t k = size_t(i) * n + q;
        hn::Store(hn::Add(hn::Load(df, s.sum_red + q), hn::LoadU(df, s.red + k)), df,
                  s.sum_red + q);
        hn::Store(hn::Add(hn::Load(df, s.sum_green + q), hn::LoadU(df, s.green + k)), df,
                  s.sum_green + q);
      }
  }
  // The mean times 255, rounded to the nearest integer (ties to even) by
  // adding and taking away 2^23, where a float has no fraction bits left.
  const auto count = hn::Set(df, float(N * N)), top = hn::Set(df, 255.0f);
  const auto zero = hn::Zero(df), shift = hn::Set(df, 8388608.0f);
  for (size_t q = 0; q < size_t(n); q += lanes)
    for (float *sum : {s.sum_red, s.sum_green}) {
      auto v = hn::Mul(hn::Div(hn::Load(df, sum + q), count), top);
      v = hn::IfThenElse(hn::Gt(v, zero), v, zero);
      v = hn::IfThenElse(hn::Lt(v, top), v, top);
      hn::Store(hn::Sub(hn::Add(v, shift), shift), df, sum + q);
    }
  const float *red = s.sum_red, *green = s.sum_green;
  const int c = p.channels;
  for (int q = 0; q < n; ++q) {
    unsigned char *out = rgb + c * q;
    const unsigned char g = static_cast<unsigned char>(green[q]);
    out[0] = static_cast<unsigned char>(red[q]);
    out[1] = g;
    out[2] = g;
    if (c == 4) out[3] = 255;
  }
}

// NOLINTNEXTLINE(google-readability-namespace-comments)
}  // namespace HWY_NAMESPACE
}  // namespace creasewell
HWY_AFTER_NAMESPACE();

#if HWY_ONCE
namespace creasewell {
HWY_EXPORT(segment);
}  // namespace creasewell

void render_segment(const plan &p, int y, int x, int n, const scratch &s,
                    unsigned char *rgb) {
  HWY_DYNAMIC_DISPATCH(creasewell::segment)(p, y, x, n, s, rgb);
}

const char *kernel_target() {
  // What the dispatch above chooses: the best target both compiled and
  // supported here.
  const int64_t targets = hwy::SupportedTargets() & HWY_TARGETS;
  return hwy::TargetName(targets & -targets);
}
#endif  // HWY_ONCE
