// One pass of the main loop.
#pragma once

#include <GLFW/glfw3.h>

// Idle: draw, swap, then sleep until events arrive and have been handled.
// Playing: interpolate, draw, swap, write the frame while recording, then
// handle pending events without waiting.  A processor frame that is not
// whole after a few hundredths of a second is shown as far as it is, and
// the pass handles the events that came, waiting a frame's time for them;
// the next pass goes on with it (or with a newer view).  Screenshots, the
// recording and the next step of playback wait for the whole frame.
void loop_pass(GLFWwindow *window);
// The frame last shown is not yet whole (screenshots wait for it).
bool frame_awaited();
// Title unset, no frame awaited, no step unrecorded, as at start-up
// (init_state).
void init_loop();
