// The deep view's two pieces of MPFR work: how deep it is (depth_of), and
// its reference orbit.  The pixels' own work, in doubles, is perturb.cpp's.
#include "engine/deep.h"
#include "engine/bla.h"
#include "engine/kernel.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace {

// A complex number in MPFR, and the few operations the folds and the
// orbit need, all at one working precision.
struct complex {
  real x, y;
  explicit complex(int bits) : x(0.0, bits), y(0.0, bits) {}
};

void set(complex &to, const point2 &p) {
  const real x = p.re(), y = p.im();
  mpfr_set(to.x.v, x.v, MPFR_RNDN);
  mpfr_set(to.y.v, y.v, MPFR_RNDN);
}
void set(complex &to, const complex &from) {
  mpfr_set(to.x.v, from.x.v, MPFR_RNDN);
  mpfr_set(to.y.v, from.y.v, MPFR_RNDN);
}
void subtract(complex &to, const complex &a, const complex &b) {
  mpfr_sub(to.x.v, a.x.v, b.x.v, MPFR_RNDN);
  mpfr_sub(to.y.v, a.y.v, b.y.v, MPFR_RNDN);
}
// to = a^2 + c; t is scratch.  `to` may be `a`.
void square_add(complex &to, const complex &a, const complex &c, complex &t) {
  mpfr_sqr(t.x.v, a.x.v, MPFR_RNDN);
  mpfr_sqr(t.y.v, a.y.v, MPFR_RNDN);
  mpfr_sub(t.x.v, t.x.v, t.y.v, MPFR_RNDN);
  mpfr_mul(t.y.v, a.x.v, a.y.v, MPFR_RNDN);
  mpfr_mul_2ui(t.y.v, t.y.v, 1, MPFR_RNDN);
  mpfr_add(to.x.v, t.x.v, c.x.v, MPFR_RNDN);
  mpfr_add(to.y.v, t.y.v, c.y.v, MPFR_RNDN);
}

// log2 of a real's magnitude, -infinity for 0, without overflow.
double log2_of(const real &r) {
  if (mpfr_zero_p(r.v)) return -std::numeric_limits<double>::infinity();
  if (!mpfr_number_p(r.v)) return std::numeric_limits<double>::infinity();
  long e = 0;
  const double m = mpfr_get_d_2exp(&e, r.v, MPFR_RNDN);
  return double(e) + std::log2(std::fabs(m));
}
double log2_of(const complex &c) { return std::max(log2_of(c.x), log2_of(c.y)); }
double log2_of(const point2 &p) { return std::max(log2_of(p.re()), log2_of(p.im())); }

int input_bits(const deep_view &v) {
  int bits = v.center.bits();
  for (const point2 &p : v.points) bits = std::max(bits, p.bits());
  return bits;
}

// log2 of the pixel size, from the radius alone.
double log2_spacing(const deep_view &v, int height) {
  const double r = std::max(std::fabs(v.radius[0]), std::fabs(v.radius[1]));
  if (!(r > 0)) return -std::numeric_limits<double>::infinity();
  return std::log2(r) + std::log2(2.0 / double(height));
}

// Doubles hold a value v at spacing s while |v| <= 2^46 s (128 steps of a
// double between neighbouring pixels: views the shader has always drawn
// well, down to a radius of about 5e-12 at |c| = 1); deeper, its bits reach
// 2^-24 of the spacing.
constexpr double SHALLOW_RANGE = 46;
constexpr double BELOW_PIXEL = 24;
// log2 of the smallest folded spacing drawn: 1e-304.
const double SMALLEST_SPACING = std::log2(1e-304);

// The chain of depth_of at working precision `work`: the largest
// log2(|value| / spacing) and the smallest log2 spacing.
void chain(const deep_view &v, int height, int work, double &range, double &smallest) {
  double ls = log2_spacing(v, height);
  range = -std::numeric_limits<double>::infinity();
  smallest = ls;
  auto value = [&](double log2_magnitude) { range = std::max(range, log2_magnitude - ls); };
  complex w(work), d(work), f(work), t(work);
  set(w, v.center);
  if (log2_of(w) >= 1024) return;
  value(log2_of(w));
  const int n = int(std::min<size_t>(v.points.size(), MAXCOUNT));
  for (int i = 0; i < n; ++i) {
    set(f, v.points[size_t(i)]);
    if (i == 0 && v.centering) {
      set(d, w);
    } else {
      value(std::max(log2_of(w), log2_of(f)));
      subtract(d, w, f);
    }
    const double ld = log2_of(d);
    ls = std::max(1 + ld + ls, 2 * ls);
    smallest = std::min(smallest, ls);
    square_add(w, d, f, t);
    // A value past the doubles' range is infinite there: the fragment
    // stage's pixel is white, and nothing after it matters.
    if (log2_of(w) >= 1024) return;
    value(std::max(2 * ld, log2_of(f)));
    value(log2_of(w));
  }
  if (v.julia && n > 0) value(log2_of(v.points[size_t(n - 1)]));
}

}  // namespace

depth depth_of(const deep_view &v, int height) {
  // The inputs are exact; a working precision past what the answer needs
  // keeps the differences, which cancel, true to the bits that matter.
  int work = std::max(input_bits(v), 64) + 64;
  double range = 0, smallest = 0;
  for (int tries = 0; tries < 3; ++tries) {
    chain(v, height, work, range, smallest);
    const double needed = std::ceil(range) + BELOW_PIXEL + 2;
    if (!(needed + 64 > work) || work >= MAX_BITS + 128) break;
    work = int(std::min(needed + 128, double(MAX_BITS + 128)));
  }
  if (!(smallest >= SMALLEST_SPACING)) return {TOO_DEEP, MAX_BITS};
  if (range <= SHALLOW_RANGE) return {SHALLOW, DOUBLE_BITS};
  const double needed = std::ceil(range) + BELOW_PIXEL + 2;
  if (!(needed <= MAX_BITS)) return {TOO_DEEP, MAX_BITS};
  return {DEEP, grid_bits(std::max(int(needed), 64))};
}

fractal doubles_of(const deep_view &v, std::vector<double> &doubles) {
  const int count = int(std::min<size_t>(v.points.size(), MAXCOUNT));
  doubles.resize(2 * size_t(count));
  for (int k = 0; k < count; ++k) {
    doubles[2 * size_t(k)] = v.points[size_t(k)].x;
    doubles[2 * size_t(k) + 1] = v.points[size_t(k)].y;
  }
  return {{v.center.x, v.center.y}, {v.radius[0], v.radius[1]}, {v.aspect[0], v.aspect[1]},
          v.julia, v.centering, count, doubles.data(), v.iterations};
}

namespace {

// The orbit of z0 under z^2 + c, as doubles, up to and with its first
// value that escapes, or to `iterations` steps.
// False when `stop` was set part way (the orbit is then cut short).
bool orbit(const complex &z0, const complex &c, int iterations, int work, std::vector<double> &out,
           const std::atomic<bool> *stop) {
  complex z(work), t(work);
  set(z, z0);
  for (int n = 0;; ++n) {
    // At the highest limits an orbit takes seconds: a caller that no longer
    // wants the frame must not wait for it.
    if (stop && (n & 1023) == 1023 && stop->load(std::memory_order_relaxed)) return false;
    const double x = z.x.nearest(), y = z.y.nearest();
    out.push_back(x);
    out.push_back(y);
    if (!(x * x + y * y < ESCAPE) || n == iterations) break;
    square_add(z, z, c, t);
  }
  return true;
}

bool same_key(const reference &r, const deep_view &v, int bits) {
  if (r.bits != bits || r.julia != (v.julia && !v.points.empty()) || r.centering != v.centering ||
      r.iterations != v.iterations || !same(r.center, v.center) || r.points.size() != v.points.size())
    return false;
  for (size_t k = 0; k < v.points.size(); ++k)
    if (!same(r.points[k], v.points[k])) return false;
  return true;
}

}  // namespace

std::shared_ptr<const reference> make_reference(const deep_view &v, int bits,
                                                const std::atomic<bool> *stop) {
  auto r = std::make_shared<reference>();
  const int n = int(std::min<size_t>(v.points.size(), MAXCOUNT));
  r->center = v.center;
  r->points.assign(v.points.begin(), v.points.begin() + n);
  r->julia = v.julia && n > 0;
  r->centering = v.centering;
  r->iterations = std::clamp(v.iterations, int(MIN_ITERATIONS), int(MAX_ITERATIONS));
  r->bits = bits;
  // The orbit's rounding, step after step, stays below the pixels' own
  // differences with these bits to spare.
  const int work = std::min(bits, int(MAX_BITS)) + 32;
  complex w(work), d(work), f(work), t(work);
  set(w, v.center);
  r->fold.resize(2 * size_t(n));
  for (int i = 0; i < n; ++i) {
    set(f, v.points[size_t(i)]);
    if (i == 0 && v.centering)
      set(d, w);
    else
      subtract(d, w, f);
    r->fold[2 * size_t(i)] = d.x.nearest();
    r->fold[2 * size_t(i) + 1] = d.y.nearest();
    square_add(w, d, f, t);
  }
  complex zero(work);
  // Room for the longest orbits at once: growing them would copy a quarter
  // of a gigabyte at the highest limit, and the pages an orbit never
  // reaches are never touched, so they cost address space only.
  r->orbit.reserve(size_t(r->julia ? 4 : 2) * (size_t(r->iterations) + 1));
  if (r->julia) {
    set(f, v.points[size_t(n - 1)]);
    if (!orbit(w, f, r->iterations, work, r->orbit, stop)) return nullptr;
    r->critical = int64_t(r->orbit.size() / 2);
    if (!orbit(zero, f, r->iterations, work, r->orbit, stop)) return nullptr;
  } else {
    if (!orbit(zero, w, r->iterations, work, r->orbit, stop)) return nullptr;
    r->critical = 0;
  }
  r->first_last = (r->critical > 0 ? r->critical : int64_t(r->orbit.size() / 2)) - 1;
  r->critical_last = int64_t(r->orbit.size() / 2) - 1;
  return r;
}

// The pixel size as the fragment stage derives it (engine.cpp), with the
// radius scaled by a power of 2 first: its squares would underflow at
// depth.  Powers of 2 scale exactly, so the size is the same number that
// the unscaled form gives wherever that one does not underflow.
static double deep_pixel_size(const fractal &f, int width, int height) {
  const double m = std::max(std::fabs(f.radius[0]), std::fabs(f.radius[1]));
  if (!(m > 0) || !std::isfinite(m)) return 0.0;
  const int e = std::ilogb(m);
  const float ax = float(f.aspect[0]), ay = float(f.aspect[1]);
  const double dx = double(ax * float(2.0 / width)), dy = double(ay * float(2.0 / height));
  const double rx = std::ldexp(f.radius[0], -e), ry = std::ldexp(f.radius[1], -e);
  const double w[4] = {rx * dx, ry * 0.0, rx * 0.0, ry * dy};
  return std::ldexp(std::sqrt(((w[0] * w[0] + w[1] * w[1]) + w[2] * w[2]) + w[3] * w[3]), e);
}

// A bound on |dc| over every sample of the image, Mandelbrot mode, from the
// view alone (not the tile: every tile of a frame takes the same table):
// the view's offsets within |radius| |aspect|, each fold's difference
// d -> (2 D + d) d within (2 |D| + |d|) |d|, in sum norms, then rounded up
// to a power of 2, so that a zoom reuses the table within a factor 2.
static double dc_bound(const fractal &f, const reference &r) {
  if (r.julia) return 0.0;
  auto norm = [](double x, double y) { return std::fabs(x) + std::fabs(y); };
  double d = norm(f.radius[0], f.radius[1]) * norm(f.aspect[0], f.aspect[1]);
  for (size_t i = 0; i < r.fold.size() / 2; ++i)
    d = (2 * norm(r.fold[2 * i], r.fold[2 * i + 1]) + d) * d;
  d *= 1 + std::ldexp(1.0, -40);  // the rounding of the products above
  if (!(d > 0) || !std::isfinite(d)) return d > 0 ? d : 0.0;
  int e = 0;
  const double m = std::frexp(d, &e);
  return m == 0.5 ? d : std::ldexp(1.0, e);
}

void render_view(const deep_view &v, const tile &t, int threads, reference_cache *cache,
                 const render_options &o) {
  std::vector<double> doubles;
  const fractal f = doubles_of(v, doubles);
  const depth d = depth_of(v, t.height);
  if (d.kind == SHALLOW) {
    render_tile(f, t, threads, o);
    return;
  }
  std::shared_ptr<const reference> r;
  if (cache && cache->kept && same_key(*cache->kept, v, d.bits)) r = cache->kept;
  if (!r) {
    // The ones kept are let go first: at the highest limits they are the
    // largest things in memory.
    if (cache) cache->table.reset(), cache->kept.reset();
    r = make_reference(v, d.bits, t.watch ? &t.watch->stop : nullptr);
    if (!r) return;  // stopped: the frame is no longer wanted
    if (cache) cache->kept = r;
  }
  std::shared_ptr<const bla> table;
  if (o.linear) {
    const double dc = dc_bound(f, *r);
    if (cache && cache->table && cache->table->of == r && cache->table->dc == dc)
      table = cache->table;
    if (!table) {
      if (cache) cache->table.reset();
      table = make_bla(r, dc, threads);
      if (cache) cache->table = table;
    }
  }
  render_deep(f, t, threads, o.cycles, *r, table.get(), deep_pixel_size(f, t.width, t.height));
}
