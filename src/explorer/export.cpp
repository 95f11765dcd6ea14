#include "export.h"
#include "animation.h"
#include "common/image_writer.h"
#include "common/interpolation.h"
#include "state.h"

#include <climits>
#include <cstddef>
#include <cstdio>
#include <ctime>

// The screenshots asked for while the frame under way was incomplete.
struct waiting {
  int32_t saves;
};
static waiting Q;

void wait_screenshot() { ++Q.saves; }
int screenshots_waiting() { return Q.saves; }
void init_waiting() { Q.saves = 0; }

void save_waiting() {
  for (; Q.saves > 0; --Q.saves) save_screenshot();
}

// Playback back to the current keyframe, as before the recording.
static void end_sequence() {
  S.recording = false;
  S.playing = false;
  activate_keyframe();
}

// The frame as one PPM image, through the writer creasewell-render uses:
// the image takes its name only when complete, so a failed write leaves no
// partial image under the name, and an older image of that name as it was.
bool save_screenshot() {
  char name[100];
  std::snprintf(name, sizeof name, "creasewell_%08x_%06d.ppm", S.stamp, S.image_index);
  ++S.image_index;
  std::fprintf(stderr, "saving image '%s'\n", name);
  image_writer w;
  if (image_begin(w, name, IMAGE_PPM, S.width, S.height)) {
    glReadPixels(0, 0, S.width, S.height, GL_RGB, GL_UNSIGNED_BYTE, S.pixels);
    // The GL delivers the bottom row first; the file starts with the top row.
    const std::ptrdiff_t row = std::ptrdiff_t(S.width) * 3;
    image_rows(w, S.pixels + (S.height - 1) * row, S.height, S.width, -row);
    if (image_end(w)) return true;
  }
  image_abandon(w);
  std::fprintf(stderr, "cannot write image '%s': %s\n", name, w.reason.c_str());
  return false;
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

// An image that cannot be written ends the recording there: the next
// would fail the same way (a full disk, a folder that is read-only), and a
// loop with a gap is no loop.  Its one line says so.
void record_step() {
  if (!save_screenshot() || S.image_index >= S.sequence_length) end_sequence();
}
