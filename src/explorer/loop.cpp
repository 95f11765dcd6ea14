#include "loop.h"
#include "animation.h"
#include "export.h"
#include "render.h"
#include "state.h"

void loop_pass(GLFWwindow *window) {
  if (!S.playing) {
    draw();
    glfwSwapBuffers(window);
    glfwWaitEvents();
    return;
  }
  if (!S.keyframes.empty()) play_step();
  draw();
  glfwSwapBuffers(window);
  if (S.recording) record_step();
  glfwPollEvents();
}
