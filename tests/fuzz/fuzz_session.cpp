// libFuzzer target for the session reader: any bytes, as a session file or
// a point dump, read from a file as the programs read one (through the
// reader's limits on size, nesting and length).  It must never crash or
// hang, nor take more memory than run.cmake allows, and whatever it accepts
// must be a session the explorer can show: the invariants of S hold, and
// the record writes out as a file that reads back to the same bits.
#include "common/session.h"

#include <sys/mman.h>
#include <unistd.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

#define CHECK(condition)                                             \
  do {                                                               \
    if (!(condition)) {                                              \
      std::fprintf(stderr, "check failed: %s (line %d)\n", #condition, __LINE__); \
      std::abort();                                                  \
    }                                                                \
  } while (0)

using glm::dvec2;
using points = std::vector<point2>;

bool same(double a, double b) { return std::memcmp(&a, &b, sizeof a) == 0; }
bool same(dvec2 a, dvec2 b) { return same(a.x, b.x) && same(a.y, b.y); }
bool same(const points &a, const points &b) {
  if (a.size() != b.size()) return false;
  for (size_t k = 0; k < a.size(); ++k)
    if (!same(a[k], b[k])) return false;
  return true;
}
bool same(const session &a, const session &b) {
  if (a.julia != b.julia || a.centering != b.centering || !same(a.center, b.center) ||
      !same(a.radius, b.radius) || !same(a.points, b.points) || !same(a.undone, b.undone) ||
      a.keyframes.size() != b.keyframes.size() || a.keyframe != b.keyframe || !same(a.speed, b.speed))
    return false;
  for (size_t j = 0; j < a.keyframes.size(); ++j)
    if (!same(a.keyframes[j], b.keyframes[j])) return false;
  return true;
}

bool finite(dvec2 p) { return std::isfinite(p.x) && std::isfinite(p.y); }
bool finite(const points &list) {
  for (dvec2 p : list)
    if (!finite(p)) return false;
  return true;
}

// The input as a file, in memory: read_session opens it by its name.
std::string as_file(const uint8_t *data, size_t size) {
  static const int file = memfd_create("session", 0);
  CHECK(file >= 0);
  CHECK(ftruncate(file, 0) == 0);
  CHECK(size == 0 || pwrite(file, data, size, 0) == ssize_t(size));
  return "/proc/self/fd/" + std::to_string(file);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  session s;
  s.points = {dvec2(7.0, -7.0)};
  const session before = s;
  std::string reason;
  const session_format format = read_session(as_file(data, size), s, reason);
  // The same text in memory, the same outcome.
  session in_memory = before;
  std::string memory_reason;
  CHECK(parse_session(std::string(reinterpret_cast<const char *>(data), size), in_memory, memory_reason) == format);
  CHECK(memory_reason == reason);
  CHECK(same(in_memory, s));
  if (format == SESSION_NONE) {
    CHECK(!reason.empty());
    CHECK(same(s, before));  // a refused file changes nothing
    return 0;
  }
  CHECK(format == SESSION_JSON || format == SESSION_DUMP);

  // What the explorer relies on once the record is in S.
  CHECK(s.points.size() + s.undone.size() <= MAXCOUNT);
  for (const points &k : s.keyframes) {
    CHECK(k.size() <= MAXCOUNT);
    CHECK(finite(k));
  }
  CHECK(s.keyframes.empty() ? s.keyframe == 0
                            : s.keyframe >= 0 && size_t(s.keyframe) < s.keyframes.size());
  CHECK(finite(s.center) && finite(s.radius) && finite(s.points) && finite(s.undone));
  CHECK(std::isfinite(s.speed) && s.speed > 0.0);
  if (format == SESSION_DUMP) {
    // Points only, the last dump current.
    CHECK(!s.keyframes.empty());
    CHECK(same(s.points, s.keyframes.back()));
    CHECK(size_t(s.keyframe) == s.keyframes.size() - 1);
    CHECK(s.undone.empty());
    session start;
    start.points = s.points;
    start.keyframes = s.keyframes;
    start.keyframe = s.keyframe;
    CHECK(same(s, start));
  }

  // Saved, it opens as the same session.
  const std::string saved = session_text(s, reason);
  CHECK(!saved.empty());
  CHECK(saved.find('\r') == std::string::npos);
  session again;
  CHECK(parse_session(saved, again, reason) == SESSION_JSON);
  CHECK(same(again, s));
  return 0;
}
