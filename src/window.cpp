#include "window.h"
#include "render.h"
#include "state.h"

#include <cstdio>
#include <cstdlib>

// The window library's own words for its last failure.
static const char *glfw_reason() {
  const char *description = nullptr;
  glfwGetError(&description);
  return description ? description : "no reason given";
}

static void fail(const char *what, const char *reason, const char *advice) {
  std::fprintf(stderr, "creasewell: %s (%s); %s\n", what, reason, advice);
  std::exit(1);
}

GLFWwindow *open_window(const char *title, bool focused) {
  if (!glfwInit())
    fail("cannot start the window system", glfw_reason(),
         "run creasewell on a desktop, or set DISPLAY to a running X server");
  window_hints();
  if (!focused) {
    glfwWindowHint(GLFW_FOCUSED, GLFW_FALSE);
    glfwWindowHint(GLFW_FOCUS_ON_SHOW, GLFW_FALSE);
  }
  GLFWwindow *window = glfwCreateWindow(S.width, S.height, title, nullptr, nullptr);
  if (!window) {
    const char *reason = glfw_reason();
    glfwTerminate();
    fail("cannot create an OpenGL 4.0 core context", reason,
         "creasewell needs a graphics driver with OpenGL 4.0 and double precision;"
         " update the driver or use Mesa's llvmpipe");
  }
  glfwMakeContextCurrent(window);
  glewExperimental = GL_TRUE;
  GLenum loaded = glewInit();
  // GLEW's probe of a core context leaves an error flag behind.
  glGetError();
  if (loaded != GLEW_OK) {
    const char *reason = reinterpret_cast<const char *>(glewGetErrorString(loaded));
    close_window(window);
    fail("cannot load the OpenGL entry points", reason, "reinstall the graphics driver");
  }
  return window;
}

void close_window(GLFWwindow *window) {
  glfwDestroyWindow(window);
  glfwTerminate();
}
