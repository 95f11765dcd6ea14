// Mouse and keyboard: the cursor-to-plane mapping, the three input
// callbacks (the keys and buttons act as controls.h has them) and the
// inflection dump.
#pragma once

#include "state.h"

#include <GLFW/glfw3.h>

point2 mouse_position(GLFWwindow *window);
void buttoncb(GLFWwindow *window, int button, int action, int mods);
void scrollcb(GLFWwindow *window, double xoffset, double yoffset);
// The wheel's zoom: 0.9 to the power yoffset.
double zoom_factor(double y);
void keycb(GLFWwindow *window, int key, int scancode, int action, int mods);

void dump_inflections();
