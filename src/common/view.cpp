#include "view.h"

#include <algorithm>

view make_view(const point2 &center, glm::dvec2 radius, std::vector<point2> points, bool julia,
               bool centering, int iterations) {
  view v;
  v.center = center;
  v.radius = radius;
  if (points.size() > size_t(MAXCOUNT)) points.resize(MAXCOUNT);
  v.points = std::move(points);
  v.julia = julia;
  v.centering = centering;
  v.iterations = std::clamp(iterations, int(MIN_ITERATIONS), int(MAX_ITERATIONS));
  v.bits = center.bits();
  for (const point2 &p : v.points) v.bits = std::max(v.bits, p.bits());
  return v;
}
