// Views past double precision.  The picture is the same as the shallow
// one's (engine.h): the folds, the iteration and the shading of the
// fragment stage.  Where doubles no longer resolve the pixels, each pixel
// is computed as a difference from one reference orbit, which is computed
// once in MPFR at the precision the view needs (perturbation), and
// restarted from the critical point wherever it nears it (rebasing), so
// that no pixel is wrong by a glitch.
//
// render_view is the one entry: it draws a shallow view exactly as
// render_tile does, and a deep one by perturbation.
#pragma once

#include "common/precise.h"
#include "engine/engine.h"

#include <memory>
#include <vector>

// What the picture shows, at full precision.
struct deep_view {
  point2 center;
  double radius[2];
  double aspect[2];
  bool julia;
  bool centering;
  int iterations;
  std::vector<point2> points;  // newest first, at most MAXCOUNT
};

enum depth_kind {
  SHALLOW,   // doubles resolve every value the fragment stage computes
  DEEP,      // they don't: perturbation draws it
  TOO_DEEP,  // past what perturbation draws: a folded pixel spacing below
             // 1e-304, or more than MAX_BITS of precision needed
};

struct depth {
  depth_kind kind;
  int bits;  // what the view's coordinates need: DOUBLE_BITS when shallow
};

// How deep the view is, for an image `height` pixels high.  The rule: the
// centre is followed through the folds as the fragment stage takes it,
// and beside each value (the view coordinate, each fold's difference and
// result, the constant) goes the pixel spacing there, 2 |d| s through a
// fold (s^2 where the fold's point is within a pixel).  The view is
// shallow while every value is within 2^46 spacings of 0: doubles then
// hold 128 steps between neighbouring pixels.  Deeper, each value needs
// its spacing to 2^-24, on the grid of precisions (grid_bits).
depth depth_of(const deep_view &v, int height);

// The doubles of the view, as render_tile takes them; `doubles` holds the
// points.
fractal doubles_of(const deep_view &v, std::vector<double> &doubles);

// A reference orbit and what the pixels need of the folds, for one view's
// centre, points, modes, iterations and precision.
struct reference;

// The reference's table of linear runs (bla.h), for one bound on the
// pixels' distance from the centre.
struct bla;

// Kept between frames by a caller that draws many: a view that differs
// only in its radius at the same precision, or not at all, reuses the
// reference, and its table while the radius stays within the same power
// of 2.
struct reference_cache {
  std::shared_ptr<const reference> kept;
  std::shared_ptr<const bla> table;
};

// Renders the tile of the view: a shallow view as render_tile, a deep one
// by perturbation, a too deep one as deep as the bounds allow (its spacing
// taken as the smallest drawn: the picture may be flat, never wrong by a
// crash or a hang).  The same bytes on every target and thread count; `o`
// as render_tile takes them.
void render_view(const deep_view &v, const tile &t, int threads, reference_cache *cache = nullptr,
                 const render_options &o = {});
