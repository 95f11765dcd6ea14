#include "inflections.h"

std::vector<point2> oldest_first(const point2 *stack, int from, int to) {
  std::vector<point2> points;
  if (to > from) points.reserve(size_t(to - from));
  for (int k = from; k < to; ++k) points.push_back(stack[stack_slot(k)]);
  return points;
}

void store_oldest_first(point2 *stack, int from, const std::vector<point2> &points) {
  for (size_t k = 0; k < points.size(); ++k) stack[stack_slot(from + int(k))] = points[k];
}

std::vector<point2> newest_points(const point2 *stack, int count) {
  count = count < 0 ? 0 : count > MAXCOUNT ? MAXCOUNT : count;
  const point2 *newest = newest_first(stack, count);
  return std::vector<point2>(newest, newest + count);
}
