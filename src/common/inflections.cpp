#include "inflections.h"

using glm::dvec2;

std::vector<dvec2> oldest_first(const dvec2 *stack, int from, int to) {
  std::vector<dvec2> points;
  if (to > from) points.reserve(size_t(to - from));
  for (int k = from; k < to; ++k) points.push_back(stack[stack_slot(k)]);
  return points;
}

void store_oldest_first(dvec2 *stack, int from, const std::vector<dvec2> &points) {
  for (size_t k = 0; k < points.size(); ++k) stack[stack_slot(from + int(k))] = points[k];
}

fractal picture_of(dvec2 center, dvec2 radius, dvec2 aspect, bool julia, bool centering,
                   const dvec2 *stack, int count) {
  return {{center.x, center.y}, {radius.x, radius.y}, {aspect.x, aspect.y}, julia, centering,
          count, reinterpret_cast<const double *>(newest_first(stack, count))};
}
