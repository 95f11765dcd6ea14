// Opening the window and its OpenGL context: one path for the explorer, the
// tests and the benchmark.
#pragma once

#include <GLFW/glfw3.h>

// Starts the window library and opens a window of S.width x S.height with
// the renderer's context current and the GL entry points loaded.  When that
// cannot be done it prints one line saying what failed and what to do, and
// exits with status 1.  `focused` false keeps the window from taking the
// keyboard focus when it appears.
GLFWwindow *open_window(const char *title, bool focused);
// Destroys the window and stops the window library.
void close_window(GLFWwindow *window);
