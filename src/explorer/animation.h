// Keyframes and their playback as a Catmull-Rom loop.
#pragma once

void add_keyframe();
void delete_keyframe();
void next_keyframe();
void previous_keyframe();
void activate_keyframe();

void toggle_playback();
void play_slower(bool shift);
void play_faster(bool shift);
// One frame of playback: advances the phase and uploads the interpolated
// points.  Needs at least one keyframe.
void play_step();
