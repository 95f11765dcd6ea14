// 100,000 pseudo-random input events through the real callbacks, with the
// state record's invariants checked after every one.
#include "fixture.h"
#include "explorer/input.h"
#include "explorer/loop.h"
#include "support.h"

#include <cmath>
#include <optional>
#include <random>

namespace {

const int keys[] = {
    GLFW_KEY_ESCAPE, GLFW_KEY_Q, GLFW_KEY_H, GLFW_KEY_HOME, GLFW_KEY_UP, GLFW_KEY_DOWN,
    GLFW_KEY_J, GLFW_KEY_M, GLFW_KEY_C, GLFW_KEY_D, GLFW_KEY_0, GLFW_KEY_MINUS,
    GLFW_KEY_EQUAL, GLFW_KEY_S, GLFW_KEY_SPACE, GLFW_KEY_DELETE, GLFW_KEY_LEFT,
    GLFW_KEY_RIGHT, GLFW_KEY_ENTER, GLFW_KEY_KP_ENTER, GLFW_KEY_LEFT_BRACKET,
    GLFW_KEY_RIGHT_BRACKET, GLFW_KEY_V, GLFW_KEY_KP_0, GLFW_KEY_X, GLFW_KEY_UNKNOWN};

::testing::AssertionResult invariants() {
  const int n = int(S.keyframes.size());
  if (S.count < 0 || S.count > 512) return ::testing::AssertionFailure() << "count " << S.count;
  if (S.count > S.max_count) return ::testing::AssertionFailure() << "count above max_count";
  if (S.max_count > 512) return ::testing::AssertionFailure() << "max_count " << S.max_count;
  if (n == 0 ? S.keyframe != 0 : (S.keyframe < 0 || S.keyframe >= n))
    return ::testing::AssertionFailure() << "keyframe " << S.keyframe << " of " << n;
  if (!(S.speed > 0) || !std::isfinite(S.speed)) return ::testing::AssertionFailure() << "speed " << S.speed;
  if (!(S.phase >= 0) || !std::isfinite(S.phase)) return ::testing::AssertionFailure() << "phase " << S.phase;
  if (S.sequence_length < 0) return ::testing::AssertionFailure() << "sequence_length " << S.sequence_length;
  return ::testing::AssertionSuccess();
}

class flood : public gl_test {};

TEST_F(flood, any_sequence_of_input_keeps_the_state_sound) {
  scratch_folder folder;
  GLFWwindow *window = test_window();
  take_focus();
  // The picture is not what is under test here: draw one pixel only, so the
  // loop passes are cheap whatever the view.
  glEnable(GL_SCISSOR_TEST);
  glScissor(0, 0, 1, 1);
  // Help texts, dumps and image names would flood the log.
  std::optional<silenced_stderr> quiet(std::in_place);

  std::mt19937 random(20171110);
  auto pick = [&](int n) { return int(random() % unsigned(n)); };
  std::uniform_real_distribution<double> offset(-3.0, 3.0);
  int passes = 0, images = 0;
  for (int event = 0; event < 100000; ++event) {
    const int kind = pick(100);
    if (kind < 60) {
      const int key = keys[pick(int(std::size(keys)))];
      const int action = pick(10) < 7 ? GLFW_PRESS : pick(2) ? GLFW_REPEAT : GLFW_RELEASE;
      const int mods = pick(2) ? GLFW_MOD_SHIFT : pick(4) ? 0 : GLFW_MOD_CONTROL | GLFW_MOD_ALT;
      keycb(window, key, 0, action, mods);
      glfwSetWindowShouldClose(window, GLFW_FALSE);
    } else if (kind < 88) {
      // Inside and outside the window, which stands at (200, 100).
      glfwSetCursorPos(window, pick(1900) - 200, pick(1060) - 100);
      buttoncb(window, pick(3), pick(2) ? GLFW_RELEASE : GLFW_PRESS, pick(2) ? GLFW_MOD_SHIFT : 0);
    } else {
      static const double steps[] = {1, -1, 0.5, -0.5, 0.25, 0};
      const double y = pick(4) ? steps[pick(6)] : offset(random);
      scrollcb(window, pick(2) ? 0.0 : 1.0, y);
    }
    ASSERT_TRUE(invariants()) << "after event " << event;
    if (event % 100 == 99) {
      glfwPostEmptyEvent();  // the idle regime waits for one
      loop_pass(window);
      ++passes;
      ASSERT_TRUE(invariants()) << "after the loop pass after event " << event;
      images += folder.empty();
      uploads().clear();
    }
  }
  images += folder.empty();
  quiet.reset();
  glDisable(GL_SCISSOR_TEST);
  // The flood reached the interesting states.
  EXPECT_GT(images, 0);
  EXPECT_GT(S.keyframes.size(), 0u);
  EXPECT_EQ(passes, 1000);
}

}  // namespace
