// creasewell: start-up, the main loop, shutdown.
#include "input.h"
#include "loop.h"
#include "render.h"
#include "saving.h"
#include "state.h"

#include <cstdio>
#include <cstdlib>

// The window library's own words for its last failure.
static const char *glfw_reason() {
  const char *description = nullptr;
  glfwGetError(&description);
  return description ? description : "no reason given";
}

// Exits without stopping GLFW, so callers that got past glfwInit terminate it first.
static void fail(const char *what, const char *reason, const char *advice) {
  std::fprintf(stderr, "creasewell: %s (%s); %s\n", what, reason, advice);
  std::exit(1);
}

int main(int argc, char **argv) {
  // Must come before the argument is read, because it clears S.start and S.session_file.
  init_state();
  open_session_argument(argc, argv);

  if (!glfwInit())
    fail("cannot start the window system", glfw_reason(),
         "run creasewell on a desktop, or set DISPLAY to a running X server");
  // Hints count only between glfwInit, which resets them, and the creation of the window.
  window_hints();
  GLFWwindow *window = glfwCreateWindow(S.width, S.height, "creasewell", nullptr, nullptr);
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
  // glewInit can leave an error flag set in a core context; reading it clears it for later checks.
  glGetError();
  if (loaded != GLEW_OK) {
    const char *reason = reinterpret_cast<const char *>(glewGetErrorString(loaded));
    glfwDestroyWindow(window);
    glfwTerminate();
    fail("cannot load the OpenGL entry points", reason,
         "reinstall the graphics driver");
  }
  glfwSwapInterval(1);
  glfwSetMouseButtonCallback(window, buttoncb);
  glfwSetScrollCallback(window, scrollcb);
  glfwSetKeyCallback(window, keycb);

  // init_view fills S before upload_state copies it to the uniforms; build_program comes between
  // because the uploads need the program current and S.locations filled, and create_quad needs the
  // location of point.
  init_view();
  build_program(render_vert, render_frag);
  upload_state();
  create_quad();
  create_framebuffer();

  do loop_pass(window);
  while (!glfwWindowShouldClose(window));

  std::free(S.pixels);
  glfwDestroyWindow(window);
  glfwTerminate();
  return 0;
}
