// Writing frames as binary PPM images: single screenshots and sequences of
// one whole loop.
#pragma once

// False, with a line saying why, when the image cannot be written.
bool save_screenshot();
// A saved image is a whole frame: SHIFT+S while the frame shown is not yet
// whole asks for one more screenshot of it, taken by save_waiting once it is.
void wait_screenshot();
int screenshots_waiting();
void save_waiting();
// None waiting, as at start-up (init_state).
void init_waiting();
void start_sequence();
// The main loop's step after each swap while a sequence is being recorded;
// the first image that cannot be written ends it.
void record_step();
