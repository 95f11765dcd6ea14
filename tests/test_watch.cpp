// The processor renderer as a window that shows frames as they come uses
// it: pixels written as RGBA, a frame watched row by row, and one stopped
// part way.  The bytes must be those of a plain frame wherever they are
// said to be done.
#include "common/precise.h"
#include "engine/deep.h"
#include "engine/engine.h"
#include "engine/reference.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

namespace {

using image = std::vector<unsigned char>;

point2 point_of(const char *x, const char *y) {
  real rx, ry;
  std::string why;
  EXPECT_TRUE(parse_decimal(x, rx, why)) << why;
  EXPECT_TRUE(parse_decimal(y, ry, why)) << why;
  return point2(rx, ry);
}

struct view_case {
  const char *name;
  ::view view;
  int width, height;
};

void PrintTo(const view_case &c, std::ostream *out) { *out << c.name; }

view view_at(point2 center, double radius, int iterations, bool julia = false,
             std::vector<point2> points = {}) {
  return make_view(center, glm::dvec2(radius, 0.0), std::move(points), julia, false, iterations);
}

// Shallow and deep views, with and without folds; widths that are not a
// whole number of vectors, so the last pixels of a row are stored too.
const std::vector<view_case> &cases() {
  static const std::vector<view_case> list = {
      {"home", view_at(point2(0.0, 0.0), 2.0, 1024), 203, 97},
      {"julia_folds", view_at(point2(0.0, 0.0), 1.5, 2048, true, {point2(0.3, 0.1), point2(-0.2, 0.4)}),
       161, 90},
      {"deep_near_i",
       view_at(point_of("-0.00000000000000000000000000000013", "1.00000000000000000000000000000021"),
                 1e-30, 4096),
       130, 73},
  };
  return list;
}

image render(const view &v, int width, int height, int channels, frame_watch *watch = nullptr,
             const render_options &o = {}) {
  image out(size_t(width) * size_t(height) * size_t(channels), 7);
  tile t{width, height, 0, 0, width, height, 1, true, out.data(), std::ptrdiff_t(width) * channels};
  t.channels = channels;
  t.watch = watch;
  render_view(v, t, 0, nullptr, o);
  return out;
}

class rgba : public ::testing::TestWithParam<view_case> {};

TEST_P(rgba, is_rgb_with_an_opaque_alpha) {
  const view_case &c = GetParam();
  const image rgb = render(c.view, c.width, c.height, 3);
  const image four = render(c.view, c.width, c.height, 4);
  size_t wrong = 0;
  for (size_t p = 0; p < size_t(c.width) * size_t(c.height); ++p) {
    for (int k = 0; k < 3; ++k) wrong += four[4 * p + k] != rgb[3 * p + k];
    wrong += four[4 * p + 3] != 255;
  }
  EXPECT_EQ(wrong, 0u);
}

TEST_P(rgba, watched_is_the_same_frame_and_ends_whole) {
  const view_case &c = GetParam();
  frame_watch watch;
  const image plain = render(c.view, c.width, c.height, 4);
  const image watched = render(c.view, c.width, c.height, 4, &watch);
  EXPECT_EQ(plain, watched);
  EXPECT_EQ(watch.rows.load(), c.height);
  EXPECT_GT(watch.total.load(), 0);
  EXPECT_EQ(watch.done.load(), watch.total.load());
}

INSTANTIATE_TEST_SUITE_P(views, rgba, ::testing::ValuesIn(cases()),
                         [](const ::testing::TestParamInfo<view_case> &i) { return std::string(i.param.name); });

// Inside the main cardioid at a high limit: with the stop for orbits that
// come back to a value turned off, every pixel runs every iteration,
// seconds of work, so a stop part way must cut it short.
view slow() { return view_at(point2(-0.2, 0.0), 0.05, 1 << 20); }

TEST(stop, set_before_the_frame_leaves_it_undone) {
  frame_watch watch;
  watch.stop.store(true);
  const image out = render(slow(), 320, 180, 4, &watch);
  EXPECT_EQ(watch.done.load(), 0);
  EXPECT_EQ(watch.rows.load(), 0);
  EXPECT_EQ(out, image(out.size(), 7));
}

// Stopped once the first rows are done: the call returns long before the
// frame could be whole, and the rows it says are done are the whole
// frame's, bottom first, as asked.
TEST(stop, part_way_keeps_the_rows_said_done) {
  render_options every_step;
  every_step.cycles = false;
  const int width = 64, height = 36;
  frame_watch watch;
  std::atomic<bool> finished{false};
  image out;
  std::thread drawing([&] {
    out = render(slow(), width, height, 4, &watch, every_step);
    finished = true;
  });
  while (watch.rows.load() < 2 && !finished) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  watch.stop.store(true);
  drawing.join();
  const long done = watch.done.load(), total = watch.total.load();
  const int rows = watch.rows.load();
  EXPECT_LT(done, total) << "the stop came after the whole frame";
  ASSERT_GE(rows, 2);
  ASSERT_LT(rows, height);
  // The same rows of a frame drawn whole, at a small size that is quick.
  frame_watch none;
  view v = slow();
  image top(size_t(width) * 4 * size_t(rows));
  tile t{width, height, 0, 0, width, rows, 1, true, top.data(), std::ptrdiff_t(width) * 4};
  t.channels = 4;
  t.watch = &none;
  render_view(v, t, 0, nullptr, every_step);
  // out's rows are bottom first: the top `rows` rows are its last ones.
  const image got(out.end() - std::ptrdiff_t(top.size()), out.end());
  EXPECT_EQ(got, top);
}

// A deep view centred on i, whose reference never escapes: at 2^20
// iterations its orbit alone is seconds of high precision.  A stop set
// before the frame ends the orbit early; nothing is drawn and nothing is
// kept, and the next frame computes the reference whole.
// A 32 x 18 RGBA frame of v, watched, with the cache, into `out` (of 7s
// where nothing is drawn).
void draw_small(const view &v, frame_watch &watch, reference_cache &cache, image &out) {
  out.resize(size_t(32) * 18 * 4, 7);
  tile t{32, 18, 0, 0, 32, 18, 1, true, out.data(), 32 * 4};
  t.channels = 4;
  t.watch = &watch;
  render_view(v, t, 0, &cache);
}

TEST(stop, cuts_a_reference_orbit_short) {
  const view v = view_at(point_of("0", "1"), 1e-40, 1 << 20);
  frame_watch watch;
  watch.stop.store(true);
  reference_cache cache;
  image out;
  draw_small(v, watch, cache, out);
  EXPECT_EQ(cache.kept, nullptr);
  EXPECT_EQ(watch.done.load(), 0);
  EXPECT_EQ(out, image(out.size(), 7));
}

// The same view with its reference kept: what is left before the first
// pixel is the table of linear runs, long at the highest limits.  A stop
// set before it ends the table early; nothing is drawn, the reference
// stays kept and no table is, and the next frame builds the table whole
// and draws what a frame with no cache draws.
TEST(stop, cuts_a_table_of_linear_runs_short) {
  const view v = view_at(point_of("0", "1"), 1e-40, 1 << 20);
  reference_cache cache;
  cache.kept = make_reference(v, depth_of(v, 18).bits);
  ASSERT_NE(cache.kept, nullptr);
  const std::shared_ptr<const reference> kept = cache.kept;
  frame_watch watch;
  watch.stop.store(true);
  image out;
  draw_small(v, watch, cache, out);
  EXPECT_EQ(cache.kept, kept);
  EXPECT_EQ(cache.table, nullptr);
  EXPECT_EQ(watch.done.load(), 0);
  EXPECT_EQ(out, image(out.size(), 7));
  watch.stop.store(false);
  draw_small(v, watch, cache, out);
  EXPECT_NE(cache.table, nullptr);
  EXPECT_EQ(out, render(v, 32, 18, 4));
}

}  // namespace
