// The processor renderer: the fragment stage's picture computed on the
// processor, for an image of any size and any rectangle of it.  Plain data
// in, 8-bit RGB out; it knows nothing of windows, GL or the explorer's S, so
// the explorer, creasewell-render and the tests hand it the same record.
#pragma once

#include "common/fractal.h"

#include <cstddef>

// A rectangle of a width x height image, x and y counted from its top-left
// pixel, and where its pixels go.
struct tile {
  int width, height;     // the whole image
  int x, y, w, h;        // the rectangle
  int samples;           // samples x samples per pixel, 1 to 16 (taken as the nearer
                         // end if outside); 1 is the plain picture
  bool bottom_first;     // rows out bottom row first (as glReadPixels gives them)
  unsigned char *rgb;    // h rows of 3 * w bytes each ...
  std::ptrdiff_t stride; // ... this many bytes apart
};

// Renders the tile on `threads` threads (0: every core).  The bytes are the
// same whatever the instruction set, thread count, tiling or build.  It
// keeps no state between calls, and calls may run side by side.
void render_tile(const fractal &f, const tile &t, int threads);

// The threads render_tile runs on when asked for 0: one per core.
int engine_threads();

// The instruction set that render_tile dispatches to on this processor,
// e.g. "AVX2".
const char *engine_target();
