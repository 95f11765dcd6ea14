// The shallow kernel's own entry, below render_view: a picture already in
// doubles (fractal.h).  The engine draws shallow views through it, and its
// tests and benchmarks call it to hold the kernel to the picture's
// definition directly.
#pragma once

#include "engine/engine.h"
#include "engine/fractal.h"

// Renders the tile of the picture as render_view does a shallow view: the
// same bytes whatever the instruction set, thread count, tiling or build,
// and whatever other calls run beside it.
void render_tile(const fractal &f, const tile &t, int threads, const render_options &o = {});
