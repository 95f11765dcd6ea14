// The processor renderer (src/engine): against the reference evaluation of
// the picture (tests/reference.*), against itself across instruction sets,
// thread counts, tiles and row orders, its supersampling, and against the
// fragment stage on the GL.
#include "engine/deep.h"
#include "engine/engine.h"
#include "fixture.h"
#include "explorer/render.h"
#include "engine/shallow.h"
#include "reference.h"

#include "targets.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

using image = std::vector<unsigned char>;

// A view as the tests' tables give it; the image's aspect is the window's,
// (width / height, 1).
struct scene {
  const char *name;
  bool julia, centering;
  cplx center, radius;
  std::vector<cplx> points;  // oldest first, as they are clicked
};

void PrintTo(const scene &s, std::ostream *out) { *out << s.name; }

// The engine's record of a scene, with the points newest first.
struct record {
  std::vector<double> points;
  fractal f;
};

record engine_record(const scene &s, int width, int height) {
  record r;
  for (auto p = s.points.rbegin(); p != s.points.rend(); ++p) {
    r.points.push_back(p->real());
    r.points.push_back(p->imag());
  }
  r.f.center[0] = s.center.real();
  r.f.center[1] = s.center.imag();
  r.f.radius[0] = s.radius.real();
  r.f.radius[1] = s.radius.imag();
  r.f.aspect[0] = double(width) / double(height);
  r.f.aspect[1] = 1.0;
  r.f.julia = s.julia;
  r.f.centering = s.centering;
  r.f.count = int(s.points.size());
  r.f.points = r.points.data();
  return r;
}

reference_view reference_of(const scene &s, int width, int height) {
  return reference_view_of(s.center, s.radius, s.julia, s.centering, {s.points.rbegin(), s.points.rend()},
                           width, height);
}

// The whole width x height image, rows top first unless bottom_first.
image render(const scene &s, int width, int height, int samples = 1, int threads = 0,
             bool bottom_first = false) {
  const record r = engine_record(s, width, height);
  image rgb(size_t(width) * size_t(height) * 3, 0);
  const tile t = {width, height, 0, 0, width, height, samples, bottom_first, rgb.data(),
                  std::ptrdiff_t(width) * 3};
  render_tile(r.f, t, threads);
  return rgb;
}

bool red(const unsigned char *p) { return p[0] == 255 && p[1] == 0 && p[2] == 0; }
bool red(const rgb8 &p) { return p.r == 255 && p.g == 0 && p.b == 0; }

// How two pictures of the same view differ, pixel by pixel.
struct comparison {
  size_t pixels = 0, same_class = 0, exact = 0;
  int largest = 0;  // the largest channel difference between same-class pixels
};

const scene home = {"home", true, false, {0, 0}, {2, 0}, {}};

// Views for the comparisons with the reference: every mode and both kinds
// of radius, a deep zoom, folds that overflow, a radius past the largest
// double.
const std::vector<scene> &reference_scenes() {
  static const std::vector<scene> list = {
      home,
      {"julia_one_point", true, false, {0, 0}, {1.5, 0}, {{-0.12, 0.75}}},
      {"julia_four_points", true, false, {0.1, -0.2}, {2, 0},
       {{0.28, 0.01}, {-0.4, 0.6}, {0.7, 0.3}, {-0.9, -0.8}}},
      {"mandelbrot_three_folds", false, false, {0, 0}, {2, 0},
       {{-0.5, 0.25}, {0.3, -0.6}, {-1.1, 0.05}}},
      {"centering", true, true, {0.05, 0.02}, {1, 0}, {{-0.75, 0.1}, {0.2, 0.4}}},
      {"asymmetric_zoom", false, false, {-0.6, 0.45}, {0.25, 0}, {}},
      // A radius with an imaginary part turns the view; the pixel size then
      // has both terms.
      {"turned", false, false, {-0.5, 0.1}, {0.9, 0.7}, {{0.1, 0.6}}},
      {"zoom_1e-11", false, false, {-0.10109636384562, 0.95628651080914}, {1e-11, 0}, {}},
      {"folds_64", true, false, {0, 0}, {2, 0}, random_points(64, 1)},
      {"infinite_radius", true, false, {0, 0}, {INFINITY, 0}, {{-0.12, 0.75}}},
  };
  return list;
}

const scene &named(const std::string &name) {
  for (const scene &s : reference_scenes())
    if (name == s.name) return s;
  std::fprintf(stderr, "no scene %s\n", name.c_str());
  std::abort();
}

// --- Against the reference, no GL ------------------------------------------

// Every pixel of the reference's class (red or grey), and the channels
// within one level: the engine's log and tanh are its own, written from
// basic operations, and may round a shading value to the other side of a
// level where the C library's do not.  Nearly all pixels are exact.
class against_reference : public ::testing::TestWithParam<scene> {};

TEST_P(against_reference, every_pixel) {
  const scene &s = GetParam();
  const int W = 256, H = 144;
  const image got = render(s, W, H);
  const reference_view v = reference_of(s, W, H);
  comparison c;
  for (int y = 0; y < H; ++y)
    for (int x = 0; x < W; ++x) {
      const unsigned char *p = &got[(size_t(y) * W + x) * 3];
      const rgb8 e = reference_pixel(v, x, H - 1 - y);  // rows top first
      ++c.pixels;
      if (red(p) != red(e)) continue;
      ++c.same_class;
      const int d = std::max({std::abs(p[0] - e.r), std::abs(p[1] - e.g), std::abs(p[2] - e.b)});
      c.largest = std::max(c.largest, d);
      c.exact += d == 0;
    }
  EXPECT_EQ(c.same_class, c.pixels) << s.name;
  EXPECT_LE(c.largest, 1) << s.name;
  EXPECT_GE(double(c.exact), 0.999 * double(c.pixels)) << s.name;
}

std::string scene_name(const ::testing::TestParamInfo<scene> &info) {
  std::string name = info.param.name;
  std::replace(name.begin(), name.end(), '-', '_');
  return name;
}

INSTANTIATE_TEST_SUITE_P(engine, against_reference, ::testing::ValuesIn(reference_scenes()),
                         scene_name);

// Supersampling: the mean of N x N samples per pixel at x + (i + 0.5) / N
// (rows likewise, as the GL counts them), each shaded with the whole
// pixel's size, summed in single precision rows first and rounded once.
// One sample per pixel is the plain picture.  N = 16 cuts a row of 150
// pixels into more than one piece of work.
TEST(supersampling, is_the_mean_of_the_samples) {
  struct shape { int width, height, samples; };
  const shape shapes[] = {{48, 27, 1}, {48, 27, 2}, {48, 27, 3}, {31, 17, 5}, {150, 3, 16}};
  const scene scenes[] = {named("julia_one_point"), named("centering"), named("turned")};
  for (const scene &s : scenes)
    for (const shape &z : shapes) {
      const int W = z.width, H = z.height, N = z.samples;
      const image got = render(s, W, H, N);
      const reference_view v = reference_of(s, W, H);
      size_t exact = 0, pixels = 0;
      int largest = 0;
      for (int y = 0; y < H; ++y)
        for (int x = 0; x < W; ++x) {
          const int gl_row = H - 1 - y;
          rgb8 e;
          if (N == 1) {
            e = reference_pixel(v, x, gl_row);
          } else {
            float sum[3] = {0, 0, 0};
            for (int j = 0; j < N; ++j)
              for (int i = 0; i < N; ++i) {
                const shade c = reference_sample(v, x + (i + 0.5) / N, gl_row + (j + 0.5) / N);
                sum[0] += c.r;
                sum[1] += c.g;
                sum[2] += c.b;
              }
            const float n2 = float(N * N);
            e = {reference_byte(sum[0] / n2), reference_byte(sum[1] / n2),
                 reference_byte(sum[2] / n2)};
          }
          const unsigned char *p = &got[(size_t(y) * W + x) * 3];
          const int d =
              std::max({std::abs(p[0] - e.r), std::abs(p[1] - e.g), std::abs(p[2] - e.b)});
          largest = std::max(largest, d);
          exact += d == 0;
          ++pixels;
        }
      EXPECT_LE(largest, 1) << s.name << " " << W << "x" << H << " N=" << N;
      EXPECT_GE(double(exact), 0.99 * double(pixels)) << s.name << " " << W << "x" << H
                                                       << " N=" << N;
    }
}

// --- Against itself --------------------------------------------------------

// Cases with every kind of work, in sizes that leave partial vectors.
struct engine_case {
  scene view;
  int width, height, samples;
};

std::vector<engine_case> self_cases() {
  return {{named("home"), 203, 117, 1},      {named("julia_four_points"), 203, 117, 3},
          {named("mandelbrot_three_folds"), 97, 61, 2}, {named("centering"), 203, 117, 1},
          {named("turned"), 131, 77, 1},     {named("zoom_1e-11"), 203, 117, 1},
          {named("folds_64"), 203, 117, 1}};
}

// The best target Highway compiled and this processor runs, and every
// other, give the same bytes as the scalar one: no target-dependent
// rounding (no fused multiply-adds, no approximations) anywhere.
TEST(instruction_sets, give_the_same_bytes) {
  const engine_targets targets;
  const int64_t scalar = targets.scalar;
  ASSERT_NE(scalar, 0) << "no scalar target compiled";
  std::vector<image> expected;
  {
    const forced_target only(scalar);
    ASSERT_STREQ(engine_target(), hwy::TargetName(scalar));
    for (const engine_case &c : self_cases())
      expected.push_back(render(c.view, c.width, c.height, c.samples));
  }
  std::string tested;
  for (int64_t t : targets.all) {
    if (t == scalar) continue;
    const forced_target only(t);
    ASSERT_STREQ(engine_target(), hwy::TargetName(t));
    tested += std::string(" ") + hwy::TargetName(t);
    const std::vector<engine_case> cases = self_cases();
    for (size_t i = 0; i < cases.size(); ++i)
      EXPECT_TRUE(render(cases[i].view, cases[i].width, cases[i].height, cases[i].samples) ==
                  expected[i])
          << hwy::TargetName(t) << ", " << cases[i].view.name;
  }
  std::printf("compared with %s:%s\n", hwy::TargetName(scalar), tested.c_str());
  // One vector target at least on any processor this program is for.
  EXPECT_FALSE(tested.empty());
}

// The stop for orbits that come back to a value they had (the pixel is
// inside at once) draws the picture it always drew, byte for byte, on every
// target: the comparison views, views mostly inside the set (the main
// cardioid; the period-3 bulb, whose orbits settle on a cycle of 3; a
// Julia set's inside), and the limits above the first.
TEST(cycle_stop, changes_no_byte) {
  struct view {
    scene s;
    int iterations;
  };
  std::vector<view> views;
  for (const scene &s : reference_scenes()) views.push_back({s, MAXITER});
  views.push_back({{"cardioid", false, false, {-0.2, 0}, {0.05, 0}, {}}, MAXITER});
  views.push_back({{"period_3_bulb", false, false, {-0.122, 0.745}, {0.1, 0}, {}}, 4 * MAXITER});
  views.push_back({{"rabbit_inside", true, false, {0, 0}, {1.2, 0}, {{-0.123, 0.745}}}, 2 * MAXITER});
  views.push_back({{"boundary", false, false, {-0.7436, 0.1318}, {0.002, 0.001}, {}}, 16 * MAXITER});
  const int width = 83, height = 47;
  auto draw = [&](const view &v, int samples, const render_options &o) {
    record r = engine_record(v.s, width, height);
    r.f.iterations = v.iterations;
    image rgb(size_t(width) * height * 3, 0);
    const tile t = {width, height, 0, 0, width, height, samples, false, rgb.data(), width * 3};
    render_tile(r.f, t, 0, o);
    return rgb;
  };
  render_options every_step;
  every_step.cycles = false;
  std::vector<image> expected;
  for (const view &v : views)
    expected.push_back(draw(v, v.s.name == std::string("home") ? 3 : 1, every_step));
  size_t inside = 0;
  for (const image &e : expected)
    for (size_t i = 0; i < e.size(); i += 3) inside += red(&e[i]);
  const engine_targets targets;
  for (int64_t t : targets.all) {
    const forced_target only(t);
    for (size_t i = 0; i < views.size(); ++i)
      EXPECT_TRUE(draw(views[i], views[i].s.name == std::string("home") ? 3 : 1, {}) == expected[i])
          << hwy::TargetName(t) << ", " << views[i].s.name;
  }
  // Most pixels of the views inside are red: the stop has work to do.
  EXPECT_GT(inside, size_t(2 * width * height));
}

// Every 64-bit x86 build, Windows' too, has the 256- and 512-bit targets,
// and a processor with AVX-512 renders with it. (On 32-bit x86 Highway
// compiles nothing wider than SSE4.)
#if HWY_ARCH_X86_64
static_assert((HWY_TARGETS & HWY_AVX2) != 0 && (HWY_TARGETS & HWY_AVX3) != 0,
              "the wide targets are compiled");
TEST(instruction_sets, the_widest_the_processor_has_is_chosen) {
  const engine_targets targets;
  const auto has = [&](int64_t t) {
    return std::find(targets.all.begin(), targets.all.end(), t) != targets.all.end();
  };
  __builtin_cpu_init();
  const bool avx512 = __builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512vl") &&
                      __builtin_cpu_supports("avx512dq") && __builtin_cpu_supports("avx512bw");
  std::printf("engine target: %s; processor has AVX-512: %s\n", engine_target(),
              avx512 ? "yes" : "no");
  if (avx512) {
    EXPECT_TRUE(has(HWY_AVX3));
    EXPECT_TRUE(has(HWY_AVX2));
    EXPECT_STREQ(engine_target(), hwy::TargetName(HWY_AVX3));
  }
  EXPECT_STREQ(engine_target(), hwy::TargetName(targets.all.front()));
}
#endif

TEST(threads, give_the_same_bytes) {
  for (const engine_case &c : self_cases()) {
    const image one = render(c.view, c.width, c.height, c.samples, 1);
    for (int threads : {2, 3, 8, 0})
      EXPECT_TRUE(render(c.view, c.width, c.height, c.samples, threads) == one)
          << c.view.name << ", " << threads << " threads";
  }
}

// Tiles of odd sizes, each drawn into its place in a whole frame, give the
// whole picture; a tile into a buffer of its own, at its own stride, bottom
// row first or not, gives its rectangle of it.
TEST(tiles, make_up_the_whole_picture) {
  const int W = 203, H = 117;
  for (int samples : {1, 2}) {
    const scene &s = named("centering");
    const image whole = render(s, W, H, samples);
    const record r = engine_record(s, W, H);
    const int xs[] = {0, 1, 38, 101, 190, W}, ys[] = {0, 7, 8, 60, 101, H};
    image pieced(whole.size(), 0);
    for (int a = 0; a + 1 < 6; ++a)
      for (int b = 0; b + 1 < 6; ++b) {
        const int x = xs[a], y = ys[b], w = xs[a + 1] - x, h = ys[b + 1] - y;
        const tile t = {W, H, x, y, w, h, samples, false,
                        pieced.data() + (size_t(y) * W + x) * 3, std::ptrdiff_t(W) * 3};
        render_tile(r.f, t, a + b);
      }
    EXPECT_TRUE(pieced == whole) << "samples " << samples;


    const int x = 38, y = 8, w = 63, h = 52;
    for (bool bottom_first : {false, true}) {
      const std::ptrdiff_t stride = 3 * w + 5;
      image own(size_t(stride) * h, 0);
      const tile t = {W, H, x, y, w, h, samples, bottom_first, own.data(), stride};
      render_tile(r.f, t, 0);
      bool same = true;
      for (int row = 0; row < h; ++row) {
        const int from = bottom_first ? y + h - 1 - row : y + row;
        same = same && std::equal(own.begin() + row * stride, own.begin() + row * stride + 3 * w,
                                  whole.begin() + (size_t(from) * W + x) * 3);
      }
      EXPECT_TRUE(same) << "samples " << samples << (bottom_first ? ", bottom first" : "");
    }
  }
}

TEST(rows, bottom_first_is_top_first_reversed) {
  const int W = 203, H = 117;
  for (const scene &s : {named("home"), named("asymmetric_zoom")}) {
    const image top = render(s, W, H), bottom = render(s, W, H, 1, 0, true);
    image reversed(top.size());
    for (int y = 0; y < H; ++y)
      std::copy(top.begin() + size_t(y) * W * 3, top.begin() + size_t(y + 1) * W * 3,
                reversed.begin() + size_t(H - 1 - y) * W * 3);
    EXPECT_TRUE(bottom == reversed) << s.name;
  }
}

// --- Against the fragment stage ---------------------------------------------


class shader : public gl_test, public ::testing::WithParamInterface<scene> {};

// The same class (red or grey) on at least 99.9% of pixels, and every
// channel within 2 levels on at least 99.9%: the driver interpolates the
// coordinate, derives the pixel size and rounds log, tanh and the 8-bit
// store in its own way, which moves a few boundary pixels between classes
// and a shading value by a level.
TEST_P(shader, agrees_with_the_engine) {
  const scene &s = GetParam();
  S.julia = s.julia;
  S.centering = s.centering;
  S.center = dvec2(s.center.real(), s.center.imag());
  S.radius = dvec2(s.radius.real(), s.radius.imag());
  upload_julia();
  upload_centering();
  upload_center();
  upload_radius();
  for (cplx p : s.points) add_point(dvec2(p.real(), p.imag()));
  const image gl = draw_and_read();
  image cpu(gl.size());
  const tile t = {S.width, S.height, 0, 0, S.width, S.height, 1, true, cpu.data(),
                  std::ptrdiff_t(S.width) * 3};
  render_view(view_of_state(), t, 0);
  size_t pixels = 0, same_class = 0, within = 0;
  for (size_t i = 0; i < gl.size(); i += 3) {
    ++pixels;
    same_class += red(&gl[i]) == red(&cpu[i]);
    within += std::abs(gl[i] - cpu[i]) <= 2 && std::abs(gl[i + 1] - cpu[i + 1]) <= 2 &&
              std::abs(gl[i + 2] - cpu[i + 2]) <= 2;
  }
  std::printf("%s: same class %.4f%%, within 2 levels %.4f%%\n", s.name,
              100.0 * double(same_class) / double(pixels), 100.0 * double(within) / double(pixels));
  EXPECT_GE(double(same_class), 0.999 * double(pixels)) << s.name;
  EXPECT_GE(double(within), 0.999 * double(pixels)) << s.name;
  EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));
}

std::vector<scene> shader_scenes() {
  return {
      home,
      {"julia_one_point", true, false, {0, 0}, {2, 0}, {{-0.123, 0.745}}},
      {"julia_three_points", true, false, {0.1, -0.2}, {2, 0},
       {{0.28, 0.01}, {-0.4, 0.6}, {0.7, 0.3}}},
      {"mandelbrot_three_points", false, false, {0, 0}, {2, 0},
       {{-0.5, 0.25}, {0.3, -0.6}, {-1.1, 0.05}}},
      {"centering", true, true, {0.05, 0.02}, {1, 0}, {{-0.75, 0.1}, {0.2, 0.4}}},
      {"folds_64", true, false, {0, 0}, {2, 0}, random_points(64, 1)},
      {"folds_512", true, false, {0, 0}, {2, 0}, random_points(512, 1)},
      {"zoom_1e-11", false, false, {-0.10109636384562, 0.95628651080914}, {1e-11, 0}, {}},
  };
}

INSTANTIATE_TEST_SUITE_P(engine, shader, ::testing::ValuesIn(shader_scenes()), scene_name);

}  // namespace
