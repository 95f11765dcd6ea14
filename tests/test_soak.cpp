// 20,000 frames of playback through the real main loop pass: memory must
// not grow once the first frames have been drawn.
#include "fixture.h"
#include "explorer/loop.h"

#ifdef _WIN32
#include <windows.h>
#include <psapi.h>
#else
#include <unistd.h>
#endif

#include <algorithm>
#include <cstdio>
#include <random>
#include <utility>
#include <vector>

namespace {

// The memory the process holds in RAM, in KiB: the resident set on Linux,
// the working set on Windows (which Wine takes from the same resident set).
long resident_kib() {
#ifdef _WIN32
  PROCESS_MEMORY_COUNTERS counters;
  if (!GetProcessMemoryInfo(GetCurrentProcess(), &counters, sizeof counters)) return -1;
  return long(counters.WorkingSetSize / 1024);
#else
  long pages = 0, resident = 0;
  std::FILE *f = std::fopen("/proc/self/statm", "r");
  if (!f) return -1;
  if (std::fscanf(f, "%ld %ld", &pages, &resident) != 2) resident = -1;
  std::fclose(f);
  return resident * (sysconf(_SC_PAGESIZE) / 1024);
#endif
}

class soak : public gl_test {};

TEST_F(soak, playback_does_not_grow_memory) {
  std::mt19937 random(512);
  std::uniform_real_distribution<double> coordinate(-1.5, 1.5);
  for (int k = 0; k < 16; ++k) {
    const int size = k % 4 == 0 ? 512 : 1 + int(random() % 512);
    std::vector<point2> points;
    for (int i = 0; i < size; ++i) points.push_back(dvec2(coordinate(random), coordinate(random)));
    S.keyframes.push_back(points);
  }
  S.playing = true;
  // Memory is what is under test, not the picture: rasterise one pixel only.
  glEnable(GL_SCISSOR_TEST);
  glScissor(0, 0, 1, 1);
  // The allocators and the driver warm up over the first few hundred frames,
  // more slowly on few cores; after that a leak shows as a steady slope.  It
  // is measured as the median of the slopes between every two samples
  // (Theil-Sen), which a page handed back or taken now and then moves by
  // nothing, where a difference of two samples would.
  const int frames = 20000, warm_up = 2000, every = 500;
  std::vector<std::pair<int, long>> samples;
  for (int frame = 0; frame < frames; ++frame) {
    loop_pass(test_window());
    uploads().clear();  // the test's own record of uploads must not grow
    if (frame >= warm_up && (frame - warm_up) % every == 0)
      samples.emplace_back(frame, resident_kib());
  }
  glDisable(GL_SCISSOR_TEST);
  std::vector<double> slopes;
  for (size_t i = 0; i < samples.size(); ++i) {
    ASSERT_GT(samples[i].second, 0);
    for (size_t j = i + 1; j < samples.size(); ++j)
      slopes.push_back(double(samples[j].second - samples[i].second) * 1024 /
                       (samples[j].first - samples[i].first));
  }
  std::nth_element(slopes.begin(), slopes.begin() + slopes.size() / 2, slopes.end());
  const double bytes_per_frame = slopes[slopes.size() / 2];
  // Keeping one point of a frame (16 bytes) is 4 times this.
  EXPECT_LE(bytes_per_frame, 4.0) << "resident KiB from " << samples.front().second << " at frame "
                                  << warm_up << " to " << samples.back().second;
  EXPECT_GT(S.phase, 0.0);
  EXPECT_GE(S.max_count, 1);
}

}  // namespace
