/*
 * Edits the keyframe list in S and plays it as a loop. S.keyframe is the selected index, and
 * loading a keyframe replaces the current points. Adding, deleting and loading do nothing during
 * playback, so stopping it reloads the selected keyframe.
 */
#include "animation.h"
#include "common/interpolation.h"
#include "state.h"

#include <cmath>

static int keyframe_total() { return int(S.keyframes.size()); }

void add_keyframe() {
  if (S.playing) return;
  // The new keyframe goes right after the selected one and becomes the selection.
  S.keyframe = S.keyframes.empty() ? 0 : S.keyframe + 1;
  S.keyframes.insert(S.keyframes.begin() + S.keyframe, snapshot());
}

void delete_keyframe() {
  if (S.playing) return;
  if (S.keyframe >= 0 && S.keyframe < keyframe_total()) {
    S.keyframes.erase(S.keyframes.begin() + S.keyframe);
    // Deleting the last entry selects the first; an emptied list leaves 0, which activate_keyframe
    // rejects.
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

void toggle_playback() {
  S.playing = !S.playing;
  if (!S.playing) activate_keyframe();
}

static const double eighth_octave = 1.0905077326652577;  // 2^(1/8)

void play_slower(bool shift) {
  S.speed /= shift ? 2.0 : eighth_octave;
  // Repeated division can underflow to 0, which no later multiplication could leave.
  if (S.speed == 0.0) S.speed = START_SPEED;
}

void play_faster(bool shift) {
  S.speed *= shift ? 2.0 : eighth_octave;
  if (std::isinf(S.speed)) S.speed = START_SPEED;
}

void play_step() {
  S.phase = next_phase(S.phase, S.speed, keyframe_total());
  S.count = int32_t(interpolate(S.keyframes, S.phase, S.inflection));
  update_inflections();
}
