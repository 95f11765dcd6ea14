// The numbers that define the picture, in one place, and the record that
// says which picture to draw.  The processor renderer and the tests'
// reference use them, and a test checks that the fragment stage
// (src/explorer/shaders/render.frag) is written with the same numbers.  Also
// the playback speed a fresh explorer starts with, which sessions share.
#pragma once

enum {
  MAXCOUNT = 512,  // inflection points at most
  MAXITER = 1024,  // iterations before a point counts as inside the set, at the start
  // The iteration limits a user can set, powers of 2 from MAXITER.
  MIN_ITERATIONS = 1024,
  MAX_ITERATIONS = 16777216,
};
constexpr double ESCAPE = 1.0e10;  // bound on |z|^2 at which an orbit escaped

// Keyframe units advanced per frame: 64 frames from one keyframe to the next.
constexpr double START_SPEED = 0.015625;

// What the picture shows: the view and modes as the shader's uniforms hold
// them, and the active points newest first.  Plain data, so the explorer,
// creasewell-render and the tests hand the processor renderer the same
// record (src/common/inflections.h builds it).
struct fractal {
  double center[2];
  double radius[2];
  double aspect[2];      // (width / height, 1) of the image, as the window's
  bool julia;
  bool centering;
  int count;             // 0 to MAXCOUNT (taken as the nearer end if outside)
  const double *points;  // count (x, y) pairs, newest first; unread if count is 0
  int iterations = MAXITER;  // steps before a point counts as inside
};
