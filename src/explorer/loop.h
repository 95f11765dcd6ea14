// One pass of the main loop.
#pragma once

#include <GLFW/glfw3.h>

// Idle: draw, swap, then sleep until events arrive and have been handled.
// Playing: interpolate, draw, swap, write the frame while recording, then
// handle pending events without waiting.
void loop_pass(GLFWwindow *window);
