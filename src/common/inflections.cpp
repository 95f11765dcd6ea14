#include "inflections.h"

using glm::dvec2;

std::vector<point2> oldest_first(const point2 *stack, int from, int to) {
  std::vector<point2> points;
  if (to > from) points.reserve(size_t(to - from));
  for (int k = from; k < to; ++k) points.push_back(stack[stack_slot(k)]);
  return points;
}

void store_oldest_first(point2 *stack, int from, const std::vector<point2> &points) {
  for (size_t k = 0; k < points.size(); ++k) stack[stack_slot(from + int(k))] = points[k];
}

fractal picture_of(dvec2 center, dvec2 radius, dvec2 aspect, bool julia, bool centering,
                   const point2 *stack, int count, int iterations, std::vector<double> &doubles) {
  const point2 *newest = newest_first(stack, count);
  doubles.resize(2 * size_t(count < 0 ? 0 : count));
  for (int k = 0; k < count; ++k) {
    doubles[2 * size_t(k)] = newest[k].x;
    doubles[2 * size_t(k) + 1] = newest[k].y;
  }
  return {{center.x, center.y}, {radius.x, radius.y}, {aspect.x, aspect.y}, julia, centering,
          count, doubles.data(), iterations};
}
