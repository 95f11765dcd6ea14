/*
 * Draws a tile pixel by pixel on the calling thread: each pixel centre is mapped into the plane,
 * folded through the fractal's points and iterated together with its derivative, and the two give
 * a distance estimate that sets the grey level.
 */
#include "engine/engine.h"
#include "fractal.h"
#include <cmath>
#include <complex>
void render_tile(const fractal &f, const tile &t, int) {
  using cplx = std::complex<double>;
  for (int r = 0; r < t.h; ++r) for (int c = 0; c < t.w; ++c) {
    // Rows count from the top but ty grows upward: in an image 4 high, y = 0 gives yb = 3 and ty =
    // 0.75.
    int x = t.x + c, y = t.y + r, yb = t.height - 1 - y;
    float tx = float((x + 0.5) / t.width * 2 - 1), ty = float((yb + 0.5) / t.height * 2 - 1);
    cplx C = cplx(f.center[0], f.center[1]) + cplx(f.radius[0], f.radius[1]) * cplx(f.aspect[0]*tx, f.aspect[1]*ty);
    double px = std::abs(f.radius[0]) * double(float(f.aspect[0]) * float(2.0 / t.width));
    cplx dc(px, 0);
    for (int i = 0; i < f.count; ++i) { cplx p(f.points[2*i], f.points[2*i+1]); cplx d = (i==0 && f.centering) ? C : C - p; dc = 2.0*d*dc; C = d*d+p; }
    cplx z(0), dz(0);
    if (f.julia && f.count > 0) { z = C; dz = dc; C = cplx(f.points[2*f.count-2], f.points[2*f.count-1]); dc = 0; }
    auto m2 = [](cplx v){ return v.real()*v.real()+v.imag()*v.imag(); };
    for (int i = 0; i < MAXITER && m2(z) < ESCAPE; ++i) { dz = 2.0*z*dz+dc; z = z*z+C; }
    int row = t.bottom_first ? t.h - 1 - r : r;
    unsigned char *o = t.rgb + row * t.stride + 3 * c;
    if (m2(z) < ESCAPE) { o[0]=255; o[1]=o[2]=0; continue; }
    float R = float(std::abs(z)), dr = float(std::abs(dz));
    float de = 2.0f*R*std::log(R)/dr; float g = std::tanh(std::fmin(std::fmax(de,0.f),4.f));
    // fmax turns a NaN estimate into 0, which would come out black; this test makes such pixels
    // white.
    if (!std::isfinite(de)||!std::isfinite(g)||!std::isfinite(R)||!std::isfinite(dr)) g = 1;
    o[0]=o[1]=o[2]=(unsigned char)std::lround(g*255);
  }
}
const char *engine_target() { return "stub"; }
