// The direct evaluation of the picture at any precision (tests/direct.*),
// checked before anything is checked against it: orbits whose every value
// is known by hand, a fold as the change of variable it is, the shallow
// views of the double-precision reference (tests/reference.*), and a deep
// view that doubles cannot draw but enough bits draw the same way twice.
#include "direct_pixel.h"
#include "reference.h"
#include "common/limits.h"

#include <gtest/gtest.h>
#include <mpfr.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <set>
#include <stdexcept>
#include <string>
#include <tuple>
#include <vector>

namespace {

// The exact decimal value of a double (at most 767 significant digits), so
// that the direct evaluation at any precision starts from the very point the
// reference holds.
std::string exact(double d) {
  mpfr_t x;
  mpfr_init2(x, 53);
  mpfr_set_d(x, d, MPFR_RNDN);
  char text[1200];
  mpfr_snprintf(text, sizeof text, "%.800Rg", x);
  mpfr_clear(x);
  return text;
}

// A view as the tables give it, points newest first.
struct scene {
  const char *name;
  bool julia, centering;
  cplx center, radius;
  std::vector<cplx> points;
};

void PrintTo(const scene &s, std::ostream *out) { *out << s.name; }

direct_view direct_of(const scene &s, int width, int height, int iterations) {
  direct_view v;
  v.center[0] = exact(s.center.real());
  v.center[1] = exact(s.center.imag());
  v.radius[0] = s.radius.real();
  v.radius[1] = s.radius.imag();
  v.aspect[0] = double(width) / double(height);
  v.aspect[1] = 1.0;
  v.julia = s.julia;
  v.centering = s.centering;
  v.iterations = iterations;
  for (cplx p : s.points) v.points.push_back({exact(p.real()), exact(p.imag())});
  v.width = width;
  v.height = height;
  return v;
}

reference_view reference_of(const scene &s, int width, int height) {
  return reference_view_of(s.center, s.radius, s.julia, s.centering, s.points, width, height);
}

// The reference's picture, rows top first as direct_image gives them.
std::vector<direct_result> reference_image(const reference_view &v) {
  std::vector<direct_result> out;
  for (int row = 0; row < v.height; ++row)
    for (int x = 0; x < v.width; ++x) {
      const rgb8 c = reference_pixel(v, x, v.height - 1 - row);
      out.push_back({c.r, c.g, c.b});
    }
  return out;
}

// A 1 x 1 image, so that its one pixel is the centre itself (t = 0) and
// its size is 2 |radius| along the real axis (aspect (1, 1)).
direct_view one_pixel(const std::string &x, const std::string &y, double radius,
                      int iterations) {
  direct_view v;
  v.center[0] = x;
  v.center[1] = y;
  v.radius[0] = radius;
  v.radius[1] = 0;
  v.aspect[0] = v.aspect[1] = 1;
  v.julia = v.centering = false;
  v.iterations = iterations;
  v.width = v.height = 1;
  return v;
}

// --- Orbits known by hand ----------------------------------------------------

// c = 1: the orbit 0, 1, 2, 5, 26, 677, 458330 escapes on its sixth step,
// and its derivative is n_k px with n_{k+1} = 2 z_k n_k + 1: all integers, so
// the grey follows from its definition with no iteration left to trust.
// The middle pixel of a 3 x 1 image (aspect 3) is the centre, of size
// 2 radius.
TEST(known_orbit, c_one_escapes_with_its_integer_derivative) {
  const double radius[] = {0.1, 0.4, 0.65, 1.0, 3.0};
  for (double rx : radius) {
    direct_view v = one_pixel("1", "0", rx, MAXITER);
    v.width = 3;
    v.aspect[0] = 3;
    double z = 0, n = 0;
    while (z * z < 1e10) {
      n = 2 * z * n + 1;
      z = z * z + 1;
    }
    ASSERT_EQ(z, 458330.0);
    const double px = rx * double(3.0f * float(2.0 / 3));
    const float r = float(z), dr = float(n * px);
    const float de = 2.0f * r * std::log(r) / dr;
    const int grey = int(std::nearbyint(std::tanh(std::fmin(de, 4.0f)) * 255.0f));
    for (int bits : {53, 200}) {
      const direct_result got = direct_pixel(v, 1, 0, bits);
      EXPECT_EQ(got, (direct_result{grey, grey, grey}))
          << "radius " << rx << ", " << bits << " bits";
    }
  }
}

// Inside, outside and the iteration limit: c = 0 and -1 are fixed and
// periodic; 0.25 + e on the real axis passes the cusp in about pi / sqrt(e)
// steps (some 3100 for e = 1e-6), so it is inside at 1024 and escapes by
// 8192; 0.26 escapes in some 30 steps.
TEST(known_orbit, the_iteration_limit_decides) {
  struct orbit {
    const char *x;
    int iterations;
    bool inside;
  };
  const orbit orbits[] = {
      {"0", 1048576, true},      {"-1", 65536, true},  {"0.250001", 1024, true},
      {"0.250001", 8192, false}, {"0.26", 1024, false}, {"-2.000001", 1024, false},
  };
  for (const orbit &o : orbits) {
    const direct_result c = direct_pixel(one_pixel(o.x, "0", 1e-3, o.iterations), 0, 0, 128);
    EXPECT_EQ(class_of(c) == RED, o.inside) << o.x << " at " << o.iterations;
  }
}

TEST(known_orbit, text_that_is_not_a_decimal_number_is_refused) {
  for (const char *text : {"", "inf", "nan", " 1", "1.2.3", "0x1p-3", "1e", "-"})
    EXPECT_THROW(direct_pixel(one_pixel(text, "0", 1, 1024), 0, 0, 64), std::invalid_argument)
        << '"' << text << '"';
  EXPECT_NO_THROW(direct_pixel(one_pixel("-.5e+0", "+3.", 1, 1024), 0, 0, 64));
}

// --- A fold is a change of variable --------------------------------------------

// One fold at f maps the pixel p to c = (p - f)^2 + f (p^2 + f when
// centering), and its derivative to 2 (p - f) px: the same orbit, and the
// same |z'|, as the plain set at c with a pixel |2 (p - f)| times as large.
// Each case is written from c and d = p - f (or p) in few decimal digits,
// f = c - d^2 and p = f + d, so that every point is exact text; the plain
// points are grey at these sizes, where the derivative shows.
TEST(fold, is_the_plain_set_at_the_folded_point) {
  struct folded {
    const char *p[2], *f[2];
    bool centering;
    const char *c[2];
    double d[2];
  };
  const folded cases[] = {
      // d = 0.5 + 0.5i, d^2 = 0.5i.
      {{"-0.25", "0.1"}, {"-0.75", "-0.4"}, false, {"-0.75", "0.1"}, {0.5, 0.5}},
      // d = 0.3 - 0.2i, d^2 = 0.05 - 0.12i.
      {{"0.51", "-0.08"}, {"0.21", "0.12"}, false, {"0.26", "0"}, {0.3, -0.2}},
      // d = -0.2 + 0.7i, d^2 = -0.45 - 0.28i.
      {{"0.15", "1.88"}, {"0.35", "1.18"}, false, {"-0.1", "0.9"}, {-0.2, 0.7}},
      // Centering: d = p = 0.6 + 0.1i, p^2 = 0.35 + 0.12i.
      {{"0.6", "0.1"}, {"0.05", "0.18"}, true, {"0.4", "0.3"}, {0.6, 0.1}},
  };
  for (const folded &k : cases)
    for (double radius : {1e-3, 1e-2}) {
      const double scale = 2 * std::hypot(k.d[0], k.d[1]);
      direct_view v = one_pixel(k.p[0], k.p[1], radius / scale, 4096);
      v.centering = k.centering;
      v.points = {{k.f[0], k.f[1]}};
      const direct_view plain = one_pixel(k.c[0], k.c[1], radius, 4096);
      const direct_result a = direct_pixel(v, 0, 0, 256), b = direct_pixel(plain, 0, 0, 256);
      ASSERT_EQ(class_of(b), GREY) << k.c[0] << " " << k.c[1] << " radius " << radius;
      EXPECT_EQ(class_of(a), GREY) << k.c[0] << " " << k.c[1] << " radius " << radius;
      EXPECT_LE(std::abs(a.g - b.g), 1) << k.c[0] << " " << k.c[1] << " radius " << radius;
    }
}

// --- Against the double-precision reference ----------------------------------

// The reference's views: every mode, both kinds of radius, a zoom and folds
// that overflow.
const std::vector<scene> &shallow_scenes() {
  static const std::vector<scene> list = {
      {"home", false, false, {0, 0}, {2, 0}, {}},
      {"mandelbrot_zoomed", false, false, {-0.6, 0.45}, {0.25, 0}, {}},
      {"zoom_1e-11", false, false, {-0.10109636384562, 0.95628651080914}, {1e-11, 0}, {}},
      {"julia_one_point", true, false, {0, 0}, {1.5, 0}, {{-0.12, 0.75}}},
      {"julia_four_points", true, false, {0.1, -0.2}, {2, 0},
       {{-0.9, -0.8}, {0.7, 0.3}, {-0.4, 0.6}, {0.28, 0.01}}},
      {"mandelbrot_three_folds", false, false, {0, 0}, {2, 0},
       {{-1.1, 0.05}, {0.3, -0.6}, {-0.5, 0.25}}},
      {"folds_centering_off", true, false, {0.05, 0.02}, {1, 0}, {{0.2, 0.4}, {-0.75, 0.1}}},
      {"folds_centering_on", true, true, {0.05, 0.02}, {1, 0}, {{0.2, 0.4}, {-0.75, 0.1}}},
      {"turned", false, false, {-0.5, 0.1}, {0.9, 0.7}, {{0.1, 0.6}}},
      {"folds_64", true, false, {0, 0}, {2, 0}, random_points(64, 1)},
  };
  return list;
}

// At double precision the direct evaluation rounds as the reference does,
// though not at the same places (the view transform and the products a b -
// c d are rounded once, not per operation), so it differs only where an
// orbit amplifies a last-bit difference: near the set's boundary.  At 128
// bits the reference's own rounding is what differs, in the same places.
// Every pixel of the image is counted; the shares hold with room to spare.
class shallow : public ::testing::TestWithParam<scene> {};

TEST_P(shallow, agrees_with_the_reference) {
  const scene &s = GetParam();
  const int W = 64, H = 36;
  const std::vector<direct_result> want = reference_image(reference_of(s, W, H));
  std::set<int> levels;
  for (const direct_result &c : want) levels.insert(class_of(c) == RED ? -1 : c.g);
  for (int bits : {53, 128}) {
    const std::vector<direct_result> got = direct_image(direct_of(s, W, H, MAXITER), bits);
    const direct_agreement a = agreement(got, want);
    std::printf("%-24s %3d bits: same class %.4f, within 2 levels %.4f\n", s.name, bits,
                a.same_class, a.close);
    EXPECT_GE(a.same_class, 0.99) << bits << " bits";
    EXPECT_GE(a.close, 0.99) << bits << " bits";
  }
  // A flat picture would agree trivially; folds_64 is one (almost every
  // pixel overflows during its folds), as the reference shows it.
  if (s.points.size() < 64) {
    EXPECT_GE(levels.size(), 10u) << "the view shows little";
  }
}

std::string scene_name(const ::testing::TestParamInfo<scene> &info) {
  std::string name = info.param.name;
  std::replace(name.begin(), name.end(), '-', '_');
  return name;
}

INSTANTIATE_TEST_SUITE_P(direct, shallow, ::testing::ValuesIn(shallow_scenes()), scene_name);

// The image's rows top first, each pixel as direct_pixel gives it, on any
// number of threads.
TEST(image, is_its_pixels_rows_top_first) {
  const int W = 9, H = 5;
  const direct_view v = direct_of(shallow_scenes()[4], W, H, MAXITER);
  std::vector<direct_result> one;
  for (int row = 0; row < H; ++row)
    for (int x = 0; x < W; ++x) one.push_back(direct_pixel(v, x, H - 1 - row, 80));
  for (int threads : {1, 3, 16}) EXPECT_EQ(direct_image(v, 80, threads), one) << threads;
}

TEST(agreement, counts_classes_and_levels) {
  const direct_result red = {255, 0, 0}, white = {255, 255, 255};
  const std::vector<direct_result> a = {red, red, white, {254, 254, 254}, {100, 100, 100},
                                        {100, 100, 100}, {0, 0, 0}, {3, 3, 3}};
  const std::vector<direct_result> b = {red, {2, 2, 2}, {254, 254, 254}, {254, 254, 254},
                                        {102, 102, 102}, {103, 103, 103}, red, {3, 3, 3}};
  // Same class: 0, 3, 4, 5, 7; close: 0, 2, 3, 4, 7.
  const direct_agreement s = agreement(a, b);
  EXPECT_DOUBLE_EQ(s.same_class, 5.0 / 8);
  EXPECT_DOUBLE_EQ(s.close, 5.0 / 8);
  EXPECT_DOUBLE_EQ(agreement(a, a).same_class, 1.0);
  EXPECT_THROW(agreement(a, {red}), std::invalid_argument);
}

// --- Precision matters ---------------------------------------------------------

// A view of radius 1e-20 in the seahorse valley: its pixels are 8e-22
// apart, and a double's last bit there is 1e-16 along the real axis and 3e-17
// along the imaginary, so at 53 bits every pixel is one point (or a few) and
// the picture is flat; 256 and 512 bits draw it alike, with detail across
// it.
TEST(deep, needs_the_bits) {
  direct_view v;
  v.center[0] = "-0.743643887037158704752191506114774";
  v.center[1] = "0.131825904205311970493132056385139";
  v.radius[0] = 1e-20;
  v.radius[1] = 0;
  const int W = 40, H = 25;
  v.aspect[0] = double(W) / H;
  v.aspect[1] = 1;
  v.julia = v.centering = false;
  v.iterations = 16384;
  v.width = W;
  v.height = H;
  const std::vector<direct_result> at53 = direct_image(v, 53), at256 = direct_image(v, 256),
                                   at512 = direct_image(v, 512);
  auto distinct = [](const std::vector<direct_result> &p) {
    std::set<std::tuple<int, int, int>> s;
    for (const direct_result &c : p) s.insert({c.r, c.g, c.b});
    return s.size();
  };
  const direct_agreement deep = agreement(at256, at512), shallow = agreement(at53, at512);
  std::printf("53 bits: %zu colours; 512 bits: %zu colours\n", distinct(at53), distinct(at512));
  std::printf("256 against 512 bits: same class %.4f, within 2 levels %.4f\n", deep.same_class,
              deep.close);
  std::printf("53 against 512 bits: same class %.4f, within 2 levels %.4f\n", shallow.same_class,
              shallow.close);
  EXPECT_LE(distinct(at53), 4u);
  EXPECT_GE(distinct(at512), 50u);
  EXPECT_GE(deep.same_class, 0.99);
  EXPECT_GE(deep.close, 0.99);
  EXPECT_LE(shallow.close, 0.2);
}

}  // namespace
