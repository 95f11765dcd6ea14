// What a caller that draws many frames keeps between them (engine.h): a
// view that differs only in its radius at the same precision, or not at
// all, reuses the reference, and its table while the radius stays within
// the same power of 2.
#pragma once

#include <memory>

struct reference;  // reference.h: a deep view's reference orbit
struct bla;        // bla.h: its table of linear runs

struct reference_cache {
  std::shared_ptr<const reference> kept;
  std::shared_ptr<const bla> table;
};
