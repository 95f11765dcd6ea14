#include "interpolation.h"
#include "inflections.h"

#include <cmath>

using glm::dvec2;

double next_phase(double phase, double speed, int keyframes) {
  return std::fmod(phase + speed, double(keyframes));
}

int interpolate(const keyframe_list &keyframes, double phase, dvec2 stack[MAXCOUNT]) {
  const int n = int(keyframes.size());
  const double whole = std::floor(phase);
  const int i = int(whole);
  const double u = phase - whole;
  const int b = i % n, a = (b + 1) % n, p = (b - 1 + n) % n, q = (a + 1) % n;
  const std::vector<dvec2> &Kb = keyframes[size_t(b)], &Ka = keyframes[size_t(a)],
                           &Kp = keyframes[size_t(p)], &Kq = keyframes[size_t(q)];
  size_t m = Kb.size();
  if (Ka.size() < m) m = Ka.size();
  if (Kp.size() < m) m = Kp.size();
  if (Kq.size() < m) m = Kq.size();
  const double w = u * u;
  const double wp = (2 - u) * w - u;
  const double wb = (3 * u - 5) * w + 2;
  const double wa = (4 - 3 * u) * w + u;
  const double wq = (u - 1) * w;
  for (size_t k = 0; k < m; ++k)
    stack[stack_slot(int(k))] = 0.5 * (wb * Kb[k] + wp * Kp[k] + wa * Ka[k] + wq * Kq[k]);
  return int(m);
}

double sequence_images(int keyframes, double speed) {
  return std::round(double(keyframes) / speed);
}

double loop_speed(int keyframes, int length) {
  const double speed = double(keyframes) / double(length);
  // No keyframes: 0 / 0.
  return std::isnan(speed) || std::isinf(speed) ? START_SPEED : speed;
}
