// The instruction sets the processor renderer dispatches to, for tests
// that compare each one's bytes with the scalar one's.
#pragma once

#include <hwy/targets.h>

#include <cstdint>
#include <vector>

// Every target Highway compiled that this processor runs, and the scalar
// one among them (0 if none was compiled).
struct engine_targets {
  std::vector<int64_t> all = hwy::SupportedAndGeneratedTargets();
  int64_t scalar = 0;
  engine_targets() {
    for (int64_t t : all)
      if (t == HWY_SCALAR || t == HWY_EMU128) scalar = t;
  }
};

// Chooses a target for as long as it lives; back to the processor's own
// targets however the test ends.
struct forced_target {
  explicit forced_target(int64_t target) { hwy::SetSupportedTargetsForTest(target); }
  ~forced_target() { hwy::SetSupportedTargetsForTest(0); }
  forced_target(const forced_target &) = delete;
  forced_target &operator=(const forced_target &) = delete;
};
