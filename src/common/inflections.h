// The inflection stack's storage rule, written once.  A stack is an array of
// MAXCOUNT points filled from its top slot down: the oldest point sits in
// the last slot and the newest below the others, so the last `count` slots
// read upwards are the newest-first list that the shader's uniform array and
// the processor renderer take in one piece.  Slots below the newest keep
// older points for redo.
#pragma once

#include "limits.h"
#include "precise.h"

#include <cstddef>
#include <vector>

// The slot of the k-th oldest point (k from 0).
constexpr int stack_slot(int k) { return MAXCOUNT - 1 - k; }

// The newest-first view of `count` points: the newest at [0], the oldest at
// [count - 1].
inline point2 *newest_first(point2 *stack, int count) { return stack + (MAXCOUNT - count); }
inline const point2 *newest_first(const point2 *stack, int count) {
  return stack + (MAXCOUNT - count);
}

// The oldest-first view: points `from` to `to` - 1, counted from the oldest.
std::vector<point2> oldest_first(const point2 *stack, int from, int to);
// Stores the list, oldest first, as points `from`, `from` + 1, ... of the
// stack.
void store_oldest_first(point2 *stack, int from, const std::vector<point2> &points);

// The newest `count` points of the stack, newest first, as a view holds
// them; a count outside 0 to MAXCOUNT is taken as the nearer end.
std::vector<point2> newest_points(const point2 *stack, int count);
