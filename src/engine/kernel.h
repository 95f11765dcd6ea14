// Between the processor renderer's driver (engine.cpp: tiles, threads,
// memory) and its kernel (kernel.cpp: the per-pixel maths, compiled once
// per instruction set).
#pragma once

#include "engine/deep.h"
#include "engine/engine.h"

#include <cstdint>
#include <vector>

// A sample's state: escaped, its orbit's end kept (ORBIT); still going
// after the first steps (GOING); inside the set, red (INSIDE); white
// without iterating (WHITE).
constexpr double ORBIT = 0, GOING = 1, INSIDE = 2, WHITE = 3;

// A deep view's reference: the orbit of its centre through the folds, in
// doubles, computed in MPFR at `bits` (deep.cpp), and what it was made for.
struct reference {
  point2 center;
  std::vector<point2> points;
  bool julia, centering;
  int iterations, bits;
  // Each fold's difference d = w - f of the centre's value w, (x, y) pairs,
  // newest fold first.
  std::vector<double> fold;
  // The orbit, (x, y) pairs from step 0, up to and with its first value
  // that escapes, or to the last step: from 0 with the folded centre as
  // constant (Mandelbrot), or from the folded centre with the oldest point
  // as constant (Julia).  A Julia view's orbit of the critical point 0,
  // which rebasing returns to, follows it; a Mandelbrot view's orbit is
  // its own.
  std::vector<double> orbit;
  int64_t critical;     // the entry (pair) where the orbit of 0 starts
  int64_t first_last;   // the last entry of the reference's own orbit
  int64_t critical_last;  // ... and of the orbit of 0
};

// Null when `stop` is set before the orbit is done.
std::shared_ptr<const reference> make_reference(const deep_view &v, int bits,
                                                const std::atomic<bool> *stop = nullptr);

struct bla;

// render_tile's work for a deep view: every pixel perturbed from the
// reference, skipping through `approx` (bla.h) where it holds, if given;
// `px` the pixel size (the derivative's seed).
void render_deep(const fractal &f, const tile &t, int threads, bool cycles, const reference &r,
                 const bla *approx, double px);


// What every pixel of one render_tile call shares, worked out once.
struct plan {
  const fractal *f;
  int width, height;  // the whole image
  int samples;        // per pixel and direction, 1 to 16
  int count;          // folds: the fractal's count, limited to 0 to MAXCOUNT
  bool julia;         // the Julia iteration: julia mode and at least one point
  int iterations;     // the fractal's limit, MIN_ITERATIONS to MAX_ITERATIONS
  double px;          // one output pixel's size in the plane (every sample's too)
  // The interpolated x coordinate as the fragment stage sees it (single
  // precision) of sample column i of tile column c, at tx[i * columns + c].
  const double *tx;
  int x0, columns;    // the image column of tile column 0; the tile's width
  const reference *deep;  // perturbed from this reference; null for a shallow view
  int channels;       // bytes per output pixel: 3 (RGB) or 4 (RGBA)
  const bla *approx;      // its linear runs, or null
  bool cycles;            // orbits that repeat stop at once, inside
};

// The deep samples [0, m) of one sample row, the interpolant's y being
// `ty`, folded (perturb.cpp): each one's state, WHITE or GOING, and for the
// GOING ones the start of the iteration into s: the difference from the
// reference in zx, zy, its constant's in cx, cy, the derivative in wx, wy
// and its constant's in ex, ey.  The kernel iterates them.
struct scratch;
void perturb_folds(const plan &p, double ty, size_t m, const scratch &s);

// Most samples of one image row that one render_segment call takes.
enum { SEGMENT = 2048 };
// Entries past the end of a segment that the kernel may read and write, for
// whole vectors.
enum { PADDING = 64 };

// One thread's working memory, SEGMENT + PADDING entries in each array, for
// the samples of one sample row (sample column i of pixel q at i * n + q)
// and the pixels of the segment.
struct scratch {
  double *t;                  // the interpolant's x
  double *zx, *zy, *wx, *wy;  // the orbit so far: value and derivative
  double *cx, *cy, *ex, *ey;  // the Mandelbrot iteration's constant
  double *state;              // kernel.cpp's ORBIT, GOING, INSIDE, WHITE
  float *red, *green;         // the colour (blue is green)
  float *sum_red, *sum_green; // a pixel's sums over its samples
};

// Pixels x .. x + n - 1 of image row y (from the top), n <= SEGMENT /
// samples, written to rgb as p.channels n bytes.
void render_segment(const plan &p, int y, int x, int n, const scratch &s,
                    unsigned char *rgb);
// The instruction set that render_segment dispatches to.
const char *kernel_target();
