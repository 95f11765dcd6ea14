// 10,000 frames of playback through the real main loop pass: memory must
// not grow once the first frames have been drawn.
#include "fixture.h"
#include "explorer/loop.h"

#ifdef _WIN32
#include <windows.h>
#include <psapi.h>
#else
#include <unistd.h>
#endif

#include <cstdio>
#include <random>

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
  long after_warm_up = 0;
  for (int frame = 0; frame < 10000; ++frame) {
    loop_pass(test_window());
    uploads().clear();  // the test's own record of uploads must not grow
    if (frame == 99) after_warm_up = resident_kib();
  }
  const long at_end = resident_kib();
  glDisable(GL_SCISSOR_TEST);
  ASSERT_GT(after_warm_up, 0);
  // 10,000 frames of 512 points would leak at least 80 MB at one point a
  // frame; allow a page or so of noise from the driver.
  EXPECT_LE(at_end, after_warm_up + 64) << "resident KiB after 100 frames " << after_warm_up;
  EXPECT_GT(S.phase, 0.0);
  EXPECT_GE(S.max_count, 1);
}

}  // namespace
