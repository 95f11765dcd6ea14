#include "loop.h"
#include "animation.h"
#include "export.h"
#include "render.h"
#include "state.h"

#include <cstdio>

// How long a pass waits for the processor's frame before it shows what is
// done and turns to the events, and how often it comes back while the frame
// is incomplete.
static const double first_wait = 0.04, refresh = 0.016;

// "creasewell (37 %)" while the frame is incomplete, "creasewell" once it
// is whole; the title is set only when that changes.
static void title(GLFWwindow *window) {
  if (S.percent == S.titled) return;
  S.titled = S.percent;
  char text[32];
  if (S.percent < 0)
    std::snprintf(text, sizeof text, "creasewell");
  else
    std::snprintf(text, sizeof text, "creasewell (%d %%)", int(S.percent));
  glfwSetWindowTitle(window, text);
}

// The screenshots asked for while the frame was incomplete, now that it is
// whole.
static void take_waiting() {
  for (; S.saves_waiting > 0; --S.saves_waiting) save_screenshot();
}

void loop_pass(GLFWwindow *window) {
  if (!S.playing) {
    const bool whole = draw_pass(first_wait);
    S.awaiting = !whole;
    title(window);
    glfwSwapBuffers(window);
    if (!whole) {
      glfwWaitEventsTimeout(refresh);
      return;
    }
    take_waiting();
    glfwWaitEvents();
    return;
  }
  // A step's frame is drawn whole, and recorded, before the next step.
  if (!S.awaiting) {
    if (!S.keyframes.empty()) play_step();
    S.stepped = true;
  }
  const bool whole = draw_pass(first_wait);
  S.awaiting = !whole;
  title(window);
  glfwSwapBuffers(window);
  if (!whole) {
    glfwWaitEventsTimeout(refresh);
    return;
  }
  take_waiting();
  if (S.recording && S.stepped) record_step();
  S.stepped = false;
  glfwPollEvents();
}
