#include "window.h"
#include "render.h"
#include "state.h"

#include <cstdio>
#include <cstdlib>
#include <string>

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

static void no_context(const char *reason) {
  fail("cannot create an OpenGL 4.0 core context", reason,
       "creasewell needs a graphics driver with OpenGL 4.0 and double precision;"
       " update the driver or use Mesa's llvmpipe");
}

// The context the shader needs: OpenGL 4.0 core, forward compatible, in a
// window of fixed size.
static void window_hints() {
  glfwWindowHint(GLFW_CLIENT_API, GLFW_OPENGL_API);
  glfwWindowHint(GLFW_CONTEXT_VERSION_MAJOR, 4);
  glfwWindowHint(GLFW_CONTEXT_VERSION_MINOR, 0);
  glfwWindowHint(GLFW_OPENGL_PROFILE, GLFW_OPENGL_CORE_PROFILE);
  glfwWindowHint(GLFW_OPENGL_FORWARD_COMPAT, GL_TRUE);
  glfwWindowHint(GLFW_RESIZABLE, GL_FALSE);
}

static GLFWwindow *create(const char *title, bool focused, int major, int minor, bool core) {
  if (major == 4) {
    window_hints();
  } else {
    glfwDefaultWindowHints();
    glfwWindowHint(GLFW_CONTEXT_VERSION_MAJOR, major);
    glfwWindowHint(GLFW_CONTEXT_VERSION_MINOR, minor);
    if (core) {
      glfwWindowHint(GLFW_OPENGL_PROFILE, GLFW_OPENGL_CORE_PROFILE);
      glfwWindowHint(GLFW_OPENGL_FORWARD_COMPAT, GL_TRUE);
    }
    glfwWindowHint(GLFW_RESIZABLE, GL_FALSE);
  }
  if (!focused) {
    glfwWindowHint(GLFW_FOCUSED, GLFW_FALSE);
    glfwWindowHint(GLFW_FOCUS_ON_SHOW, GLFW_FALSE);
  }
  return glfwCreateWindow(S.width, S.height, title, nullptr, nullptr);
}

GLFWwindow *open_window(const char *title, bool focused) {
  if (!glfwInit())
    fail("cannot start the window system", glfw_reason(),
         "run creasewell on a desktop, or set DISPLAY to a running X server");
  GLFWwindow *window = create(title, focused, 4, 0, true);
  if (!window) {
    // Without the shader's context the processor draws, and showing its
    // frames takes the plainest context there is.
    const std::string reason = glfw_reason();
    window = create(title, focused, 3, 3, true);
    if (!window) window = create(title, focused, 2, 1, false);
    if (!window) {
      glfwTerminate();
      no_context(reason.c_str());
    }
    set_processor_draws(true);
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
  // A context of a lower version than asked for is no shader's either: Wine's
  // WGL hands out Mesa's 3.3 core context for a request of 4.0 when Mesa
  // offers no more, and Mesa still compiles the GLSL 4.00 stages in it.
  if (!GLEW_VERSION_4_0) set_processor_draws(true);
  // The frame is shown by a blit from an offscreen frame (OpenGL 3.0).
  if (!GLEW_VERSION_3_0 && !GLEW_ARB_framebuffer_object) {
    close_window(window);
    no_context("no framebuffer objects either");
  }
  return window;
}

void close_window(GLFWwindow *window) {
  glfwDestroyWindow(window);
  glfwTerminate();
}
