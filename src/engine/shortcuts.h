// The processor renderer's two shortcuts, on unless turned off: BLA in
// deep views (bla.h), and the stop for orbits that come back to a value
// they had (kernel.cpp).  Neither changes the shallow pictures' bytes; tests
// and benchmarks turn them off to compare the pictures and the times.
#pragma once

#include <atomic>

struct shortcut_switches {
  std::atomic<bool> linear{true}, cycles{true};
};
shortcut_switches &shortcuts();

// One shortcut off for as long as it lives.
struct shortcut_off {
  std::atomic<bool> &on;
  explicit shortcut_off(std::atomic<bool> &s) : on(s) { on = false; }
  ~shortcut_off() { on = true; }
  shortcut_off(const shortcut_off &) = delete;
  shortcut_off &operator=(const shortcut_off &) = delete;
};
