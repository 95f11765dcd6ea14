#include "export.h"
#include "animation.h"
#include "common/interpolation.h"
#include "state.h"

#include <cerrno>
#include <climits>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <ctime>

static bool write_image(std::FILE *file) {
  std::fprintf(file, "P6\n%d %d\n255\n", S.width, S.height);
  const size_t row = size_t(S.width) * 3;
  // The GL delivers the bottom row first; the file starts with the top row.
  for (int y = S.height - 1; y >= 0; --y)
    if (std::fwrite(S.pixels + size_t(y) * row, 1, row, file) != row) return false;
  return std::fflush(file) == 0 && !std::ferror(file);
}

void save_screenshot() {
  char name[100];
  std::snprintf(name, sizeof name, "creasewell_%08x_%06d.ppm", S.stamp, S.image_index);
  ++S.image_index;
  std::fprintf(stderr, "saving image '%s'\n", name);
  std::FILE *file = std::fopen(name, "wb");
  if (!file) {
    std::fprintf(stderr, "cannot write image '%s': %s\n", name, std::strerror(errno));
    return;
  }
  glReadPixels(0, 0, S.width, S.height, GL_RGB, GL_UNSIGNED_BYTE, S.pixels);
  errno = 0;
  bool written = write_image(file);
  int error = errno;
  if (std::fclose(file) != 0 && written) {
    written = false;
    error = errno;
  }
  if (!written) {
    // A truncated image would pass for a saved one: remove it.
    std::remove(name);
    std::fprintf(stderr, "cannot write image '%s': %s\n", name,
                 std::strerror(error ? error : EIO));
  }
}

void start_sequence() {
  const int n = int(S.keyframes.size());
  const double length = sequence_images(n, S.speed);
  if (!(length <= double(INT_MAX))) {
    std::fprintf(stderr,
                 "cannot record an image sequence of %.0f images: "
                 "play faster (]) and try again\n", length);
    return;
  }
  S.stamp = uint32_t(std::time(nullptr));
  S.image_index = 0;
  S.sequence_length = int32_t(length);
  S.speed = loop_speed(n, S.sequence_length);
  S.playing = true;
  S.recording = true;
}

void record_step() {
  save_screenshot();
  if (S.image_index >= S.sequence_length) {
    S.recording = false;
    S.playing = false;
    activate_keyframe();
  }
}
