// Writing frames as binary PPM images: single screenshots and sequences of
// one whole loop.
#pragma once

void save_screenshot();
void start_sequence();
// The main loop's step after each swap while a sequence is being recorded.
void record_step();
