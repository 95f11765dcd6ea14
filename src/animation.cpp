/*
 * Edits a list of keyframes, each a list of points, and plays it as a closed loop, all through the
 * shared state S. Adding, deleting and loading do nothing during playback, while play_step blends
 * neighbouring keyframes into S.inflection. S.speed is in keyframes per step.
 */
#include "animation.h"
#include "state.h"

#include <cmath>

static int keyframe_total() { return int(S.keyframes.size()); }

// Inserts after the selected keyframe and selects the new one.
void add_keyframe() {
  if (S.playing) return;
  S.keyframe = S.keyframes.empty() ? 0 : S.keyframe + 1;
  S.keyframes.insert(S.keyframes.begin() + S.keyframe, snapshot());
}

void delete_keyframe() {
  if (S.playing) return;
  if (S.keyframe >= 0 && S.keyframe < keyframe_total()) {
    S.keyframes.erase(S.keyframes.begin() + S.keyframe);
    if (S.keyframe >= keyframe_total()) S.keyframe = 0;
  }
  activate_keyframe();
}

void next_keyframe() {
  if (++S.keyframe >= keyframe_total()) S.keyframe = 0;
  activate_keyframe();
}

void previous_keyframe() {
  if (--S.keyframe < 0) S.keyframe = S.keyframes.empty() ? 0 : keyframe_total() - 1;
  activate_keyframe();
}

void activate_keyframe() {
  if (S.playing) return;
  if (S.keyframe < 0 || S.keyframe >= keyframe_total()) return;
  load_inflections(S.keyframes[size_t(S.keyframe)]);
}

// Stopping replaces the blended points with the selected keyframe's.
void toggle_playback() {
  S.playing = !S.playing;
  if (!S.playing) activate_keyframe();
}

static const double eighth_octave = 1.0905077326652577;  // 2^(1/8)

void play_slower(bool shift) {
  S.speed /= shift ? 2.0 : eighth_octave;
  // Repeated division underflows to zero, which no later multiplication could leave.
  if (S.speed == 0.0) S.speed = START_SPEED;
}

void play_faster(bool shift) {
  S.speed *= shift ? 2.0 : eighth_octave;
  if (std::isinf(S.speed)) S.speed = START_SPEED;
}

void play_step() {
  const int n = keyframe_total();
  S.phase = std::fmod(S.phase + S.speed, double(n));
  const double whole = std::floor(S.phase);
  const int i = int(whole);
  const double u = S.phase - whole;
  // Neighbours wrap: with n = 4 and phase 3.25, b = 3, a = 0, p = 2, q = 1.
  const int b = i % n, a = (b + 1) % n, p = (b - 1 + n) % n, q = (a + 1) % n;
  const std::vector<dvec2> &Kb = S.keyframes[size_t(b)], &Ka = S.keyframes[size_t(a)],
                           &Kp = S.keyframes[size_t(p)], &Kq = S.keyframes[size_t(q)];
  // Keyframes may differ in length, so only points present in all four are blended.
  size_t m = Kb.size();
  if (Ka.size() < m) m = Ka.size();
  if (Kp.size() < m) m = Kp.size();
  if (Kq.size() < m) m = Kq.size();
  S.count = int32_t(m);
  // Catmull-Rom weights, doubled: u = 0 leaves only wb = 2 and u = 1 only wa = 2, so the path
  // passes through every keyframe.
  const double w = u * u;
  const double wp = (2 - u) * w - u;
  const double wb = (3 * u - 5) * w + 2;
  const double wa = (4 - 3 * u) * w + u;
  const double wq = (u - 1) * w;
  for (size_t k = 0; k < m; ++k)
    S.inflection[MAXCOUNT - 1 - k] =
        0.5 * (wb * Kb[k] + wp * Kp[k] + wa * Ka[k] + wq * Kq[k]);
  update_inflections();
}
