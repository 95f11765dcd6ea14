// The numbers that bound the picture, in one place.  The processor renderer
// and the tests' reference use them, and a test checks that the fragment
// stage (src/explorer/shaders/render.frag) is written with the same numbers.
// Also the playback speed a fresh explorer starts with, which sessions share.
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
