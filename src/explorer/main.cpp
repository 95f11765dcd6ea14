// creasewell: start-up, the main loop, shutdown.
#include "common/exits.h"
#include "frames.h"
#include "input.h"
#include "loop.h"
#include "render.h"
#include "saving.h"
#include "state.h"
#include "window.h"

#include <cstdio>
#include <cstdlib>

int main(int argc, char **argv) {
  // Every line on standard error is read as it comes (the point dumps, the
  // names of saved files): Windows' C runtime would buffer it whole when it
  // is a file or a pipe.
  std::setvbuf(stderr, nullptr, _IONBF, 0);
  watch_exits("creasewell");
  remove_unfinished_on_signals();
  init_state();
  open_session_argument(argc, argv);

  GLFWwindow *window = open_window("creasewell", true);
  glfwSwapInterval(1);
  glfwSetMouseButtonCallback(window, buttoncb);
  glfwSetScrollCallback(window, scrollcb);
  glfwSetKeyCallback(window, keycb);

  init_view();
  create_renderer();

  do loop_pass(window);
  while (!glfwWindowShouldClose(window));
  stop_frames();

  std::free(S.pixels);
  close_window(window);
  return 0;
}
