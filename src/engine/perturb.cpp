// The pixels of a deep view, each as a difference from the reference
// orbit in doubles (perturbation).  With W the reference's value and w a
// pixel's, d = w - W:
//   a fold (w - f)^2 + f carries d as (2 D + d) d, D = W - f;
//   a step z^2 + c carries it as (2 Z + d) d + dc.
// Where the pixel's orbit comes nearer the critical point 0 than its
// difference is large (|z| < |d|), or the reference has ended, the
// difference becomes z itself and the orbit starts again from the critical
// point's (rebasing): the reference the difference is taken from then is
// never far, and no pixel is wrong by a glitch.
//
// The derivative is the fragment stage's own, seeded with the pixel size
// and carried with the pixel's whole value, W + d: its size follows the
// picture's, not the depth's, so it neither underflows nor overflows.
//
// Plain scalar code in IEEE double arithmetic without fused operations,
// compiled once for every target: each one's pixels are the same bytes.
#include "engine/kernel.h"

#include <cmath>

void perturb_samples(const plan &p, double ty, size_t m, const scratch &s) {
  const reference &r = *p.deep;
  const fractal &f = *p.f;
  const int folds = int(r.fold.size() / 2);
  const double *const first = r.orbit.data();
  const size_t first_last = r.orbit.size() / 2 - 1;
  // Rebasing returns to the orbit of 0: the reference's own in Mandelbrot
  // mode, the critical one in Julia mode, whose reference starts elsewhere.
  const double *const critical = r.julia ? r.critical.data() : first;
  const size_t critical_last = (r.julia ? r.critical.size() : r.orbit.size()) / 2 - 1;
  const int iterations = p.iterations;
  const double ay = f.aspect[1] * ty;
  for (size_t k = 0; k < m; ++k) {
    // The view transform's offset from the centre: cMul(radius, aspect * t).
    const double ax = f.aspect[0] * s.t[k];
    double dx = f.radius[0] * ax - f.radius[1] * ay;
    double dy = f.radius[0] * ay + f.radius[1] * ax;
    double ex = p.px, ey = 0.0;
    for (int i = 0; i < folds; ++i) {
      const double Dx = r.fold[2 * size_t(i)], Dy = r.fold[2 * size_t(i) + 1];
      const double wx = Dx + dx, wy = Dy + dy;  // the pixel's own w - f
      const double nex = 2 * (wx * ex - wy * ey), ney = 2 * (wx * ey + wy * ex);
      const double tx = 2 * Dx + dx, tyy = 2 * Dy + dy;
      const double ndx = tx * dx - tyy * dy, ndy = tx * dy + tyy * dx;
      dx = ndx, dy = ndy, ex = nex, ey = ney;
    }
    if (!std::isfinite(dx) || !std::isfinite(dy)) {
      s.state[k] = WHITE;
      continue;
    }
    // Julia: z starts at the folded point, the constant is the same for
    // every pixel.  Mandelbrot: z starts at 0, the folded point is the
    // constant.
    double qx, qy, cx, cy, wx, wy, gx, gy;
    if (r.julia) {
      qx = dx, qy = dy, cx = cy = 0.0;
      wx = ex, wy = ey, gx = gy = 0.0;
    } else {
      qx = qy = 0.0, cx = dx, cy = dy;
      wx = wy = 0.0, gx = ex, gy = ey;
    }
    const double *Z = first;
    size_t last = first_last, j = 0;
    double zx = 0, zy = 0, r2 = 0;
    for (int n = 0;; ++n) {
      zx = Z[2 * j] + qx;
      zy = Z[2 * j + 1] + qy;
      r2 = zx * zx + zy * zy;
      if (!(r2 < ESCAPE) || n == iterations) break;
      if (r2 < qx * qx + qy * qy || j == last) {
        qx = zx, qy = zy;
        Z = critical, last = critical_last, j = 0;
      }
      const double nwx = 2 * (zx * wx - zy * wy) + gx, nwy = 2 * (zx * wy + zy * wx) + gy;
      const double tx = 2 * Z[2 * j] + qx, tyy = 2 * Z[2 * j + 1] + qy;
      const double nqx = (tx * qx - tyy * qy) + cx, nqy = (tx * qy + tyy * qx) + cy;
      qx = nqx, qy = nqy, wx = nwx, wy = nwy;
      ++j;
    }
    s.zx[k] = zx;
    s.zy[k] = zy;
    s.wx[k] = wx;
    s.wy[k] = wy;
    s.state[k] = r2 < ESCAPE ? INSIDE : ORBIT;
  }
}
