// The processor renderer called from several threads at once: each call
// must be served, to the bytes it gives alone.  The renderer shares one
// team of threads between its callers, and the deep view's table of linear
// runs is built on that team too.
#include "engine/deep.h"
#include "engine/engine.h"
#include "engine/shallow.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <set>
#include <future>
#include <string>
#include <thread>
#include <vector>

namespace {

using image = std::vector<unsigned char>;

// One caller's picture: a shallow one through render_tile, or any through
// render_view.
struct picture {
  const char *name;
  ::view view;
  bool whole_view;
  int threads;
};

const int width = 160, height = 90;

image draw(const picture &p) {
  image rgb(size_t(width) * height * 3, 0);
  const tile t{width, height, 0, 0, width, height, 2, false, rgb.data(), std::ptrdiff_t(width) * 3};
  if (p.whole_view) {
    render_view(p.view, t, p.threads);
  } else {
    std::vector<double> doubles;
    render_tile(doubles_of(p.view, width, height, doubles), t, p.threads);
  }
  return rgb;
}

// The views, turned a little (the radius's imaginary part), at 16:9.
std::vector<picture> pictures() {
  return {
      {"home", make_view(point2(-0.5, 0.0), {1.5, 0.375}, {}, false, false, 4096), false, 4},
      {"julia_folds",
       make_view(point2(0.0, 0.0), {1.5, 0.375}, {point2(0.3, 0.1), point2(-0.2, 0.4)}, true, false,
                 2048),
       false, 4},
      // On i, whose orbit never escapes: a reference of 2^18 steps, so
      // that its table is built in several parts.
      {"deep_on_i", make_view(point2(0.0, 1.0), {1e-100, 2.5e-101}, {}, false, false, 1 << 18), true,
       4},
      // Folded about i, which lies on its own Julia set: two stretches of
      // linear runs.
      {"deep_julia_near_i",
       make_view(point2(5e-21, 1.0), {1e-20, 2.5e-21}, {point2(0.0, 1.0)}, true, false, 65536), true,
       3},
  };
}

// Runs every job on a thread of its own, all at once, and fails the test
// program (rather than hang) where they are not all done within a minute:
// a guard against a deadlock, far beyond what they take.
std::vector<image> side_by_side(const std::vector<std::function<image()>> &jobs) {
  std::vector<std::future<image>> done;
  for (const auto &job : jobs) {
    std::packaged_task<image()> task(job);
    done.push_back(task.get_future());
    std::thread(std::move(task)).detach();
  }
  std::vector<image> out;
  for (std::future<image> &f : done) {
    if (f.wait_for(std::chrono::minutes(1)) != std::future_status::ready) {
      std::fprintf(stderr, "renderer calls side by side not done within a minute\n");
      std::fflush(stderr);
      std::_Exit(1);  // the stuck threads cannot be joined
    }
    out.push_back(f.get());
  }
  return out;
}

TEST(calls_side_by_side, are_each_served_to_their_own_bytes) {
  const std::vector<picture> list = pictures();
  std::vector<image> alone;
  for (const picture &p : list) alone.push_back(draw(p));
  // Every picture has something to draw, and the deep ones are deep.
  for (size_t i = 0; i < list.size(); ++i) {
    std::set<std::vector<unsigned char>> shades;
    for (size_t k = 0; k < alone[i].size(); k += 3)
      shades.insert({alone[i].begin() + long(k), alone[i].begin() + long(k) + 3});
    EXPECT_GT(shades.size(), 16u) << list[i].name;
    EXPECT_EQ(depth_of(list[i].view, height).kind, list[i].whole_view ? DEEP : SHALLOW)
        << list[i].name;
  }
  for (int round = 0; round < 4; ++round) {
    std::vector<std::function<image()>> jobs;
    for (const picture &p : list) jobs.push_back([p] { return draw(p); });
    // Two callers of the same picture at once as well.
    jobs.push_back([&list] { return draw(list[0]); });
    const std::vector<image> got = side_by_side(jobs);
    for (size_t i = 0; i < list.size(); ++i)
      EXPECT_TRUE(got[i] == alone[i]) << list[i].name << ", round " << round;
    EXPECT_TRUE(got.back() == alone[0]) << "second home, round " << round;
  }
}

// Many small calls from several threads, each on every core: the team
// hands its workers from one caller's job to the next without losing any.
TEST(calls_side_by_side, many_small_ones_all_end) {
  picture small = pictures()[1];
  small.threads = 0;
  const image expected = draw(small);
  std::vector<std::function<image()>> jobs;
  for (int caller = 0; caller < 6; ++caller)
    jobs.push_back([small, expected] {
      for (int k = 0; k < 40; ++k)
        if (draw(small) != expected) return image();
      return expected;
    });
  for (const image &got : side_by_side(jobs)) EXPECT_TRUE(got == expected);
}

}  // namespace
