// The benchmarks' random folds: both coordinates uniform in [-2, 2), the
// same on every run and every standard library (the raw 32-bit generator
// output is mapped here, not through a distribution).
#pragma once

#include <glm/glm.hpp>

#include <cstddef>
#include <cstdint>
#include <random>
#include <vector>

inline std::vector<glm::dvec2> random_points(size_t n, uint32_t seed) {
  std::mt19937 generator(seed);
  std::vector<glm::dvec2> points(n);
  for (glm::dvec2 &p : points) {
    const double x = double(generator()) / 4294967296.0 * 4.0 - 2.0;
    const double y = double(generator()) / 4294967296.0 * 4.0 - 2.0;
    p = glm::dvec2(x, y);
  }
  return points;
}
