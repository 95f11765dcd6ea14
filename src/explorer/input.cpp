#include "input.h"
#include "animation.h"
#include "common/inflections.h"
#include "export.h"
#include "loop.h"
#include "render.h"
#include "saving.h"

#include <cmath>
#include <cstdio>

// The plane point under the centre of the cursor's pixel, by the same view
// transform as the fragment stage.  Where the view is deeper than doubles
// resolve, the offset from the centre is still a double, small beside the
// centre, and is added to it at the precision the view needs.
point2 mouse_position(GLFWwindow *window) {
  double x = 0, y = 0;
  glfwGetCursorPos(window, &x, &y);
  double tx = ((x + 0.5) / double(S.width) - 0.5) * 2 * S.aspect.x;
  double ty = (0.5 - (y + 0.5) / double(S.height)) * 2 * S.aspect.y;
  const int bits = view_bits();
  if (bits == DOUBLE_BITS) {
    double X = tx * S.radius.x - ty * S.radius.y + S.center.x;
    double Y = ty * S.radius.x + tx * S.radius.y + S.center.y;
    dvec2 p(X, Y);
    if (S.centering && S.count > 0) p += dvec2(newest_point());
    return p;
  }
  real X = add(real(tx * S.radius.x - ty * S.radius.y), S.center.re(), bits);
  real Y = add(real(ty * S.radius.x + tx * S.radius.y), S.center.im(), bits);
  if (S.centering && S.count > 0) {
    X = add(X, newest_point().re(), bits);
    Y = add(Y, newest_point().im(), bits);
  }
  return point2(X, Y);
}

void buttoncb(GLFWwindow *window, int button, int action, int mods) {
  (void)mods;
  if (action != GLFW_RELEASE) return;
  switch (button) {
    case GLFW_MOUSE_BUTTON_LEFT: add_point(mouse_position(window)); break;
    case GLFW_MOUSE_BUTTON_RIGHT: undo_add_point(); break;
    case GLFW_MOUSE_BUTTON_MIDDLE:
      S.center = mouse_position(window);
      upload_center();
      break;
  }
}

// 0.9 to the power y from IEEE basic operations alone: the C libraries of
// the Linux and the two Windows builds round pow differently, and all three
// must zoom by the same bits.
double zoom_factor(double y) {
  const double whole = std::floor(y);
  // Past 0.9^8192 the power is 0 or infinite anyway.
  double power = 1.0, base = 0.9;
  for (unsigned n = unsigned(std::fmin(std::fabs(whole), 8192.0)); n; n >>= 1, base *= base)
    if (n & 1) power *= base;
  if (whole < 0) power = 1.0 / power;
  // The fraction: exp(f ln 0.9) for 0 <= f < 1, by its Taylor series, whose
  // terms fall below the last bit by the twelfth.
  const double x = (y - whole) * -0.10536051565782630123;
  double term = 1.0, sum = 1.0;
  for (int k = 1; k <= 12; ++k) {
    term *= x / k;
    sum += term;
  }
  return power * sum;
}

void scrollcb(GLFWwindow *window, double xoffset, double yoffset) {
  (void)xoffset;
  double a = zoom_factor(yoffset);
  const point2 m = mouse_position(window);
  const int bits = view_bits();
  if (bits == DOUBLE_BITS) {
    S.center = (dvec2(S.center) - dvec2(m)) * a + dvec2(m);
  } else {
    const real factor(a);
    S.center = point2(add(mul(sub(S.center.re(), m.re(), bits), factor, bits), m.re(), bits),
                      add(mul(sub(S.center.im(), m.im(), bits), factor, bits), m.im(), bits));
  }
  S.radius = S.radius * a;
  upload_center();
  upload_radius();
}

const char help_text[] =
    "creasewell 0.3.1 2017-11-10\n"
    "keyboard controls for navigation:\n"
    "\tESC, Q\tquit\n"
    "\tH\tshow this help\n"
    "\tHOME\treset view\n"
    "\tUP\tzoom in (faster with SHIFT)\n"
    "\tDOWN\tzoom out (faster with SHIFT)\n"
    "\tJ\tJulia mode\n"
    "\tM\tMandelbrot mode\n"
    "\tC\ttoggle centering mode\n"
    "\tD\tdump inflections to stderr\n"
    "\t0\treset inflections\n"
    "\t-\tundo add inflection point\n"
    "\t=\tredo add inflection point\n"
    "\tS\t(with SHIFT) save screenshot (in PPM format)\n"
    "keyboard controls for animation:\n"
    "\tSPACE\tadd keyframe\n"
    "\tDELETE\tdelete keyframe\n"
    "\tLEFT\tactivate previous keyframe\n"
    "\tRIGHT\tactivate next keyframe\n"
    "\tENTER\tplay animation (press again to stop)\n"
    "\t[\tplay slower (more with SHIFT)\n"
    "\t]\tplay faster (more with SHIFT)\n"
    "\tV\t(with SHIFT) save image sequence (in PPM format)\n"
    "mouse controls:\n"
    "\tWHEEL\tzoom about mouse cursor position\n"
    "\tLEFT\tadd inflection point at cursor position\n"
    "\tRIGHT\tundo add inflection point\n"
    "\tMIDDLE\trecenter window about mouse cursor position\n"
    // Keys added since the three groups above.
    "more keyboard controls:\n"
    "\tW\t(with SHIFT) save session (in JSON format)\n"
    "\tI\tdouble the iterations (halve with SHIFT)\n";

void print_help() { std::fputs(help_text, stderr); }

void dump_inflections() {
  std::fputs("----\n", stderr);
  const point2 *points = newest_first(S.inflection, S.count);
  for (int k = 0; k < S.count; ++k)
    std::fprintf(stderr, "%.18f\t%.18f\n", points[k].x, points[k].y);
}

// I doubles the limit, SHIFT+I halves it, within its bounds; the limit is
// said either way.
static void change_iterations(bool shift) {
  const int32_t next = shift ? S.iterations / 2 : S.iterations * 2;
  if (next >= MIN_ITERATIONS && next <= MAX_ITERATIONS) S.iterations = next;
  upload_iterations();
  std::fprintf(stderr, "creasewell: %d iterations\n", int(S.iterations));
}

static void zoom(double factor) {
  S.radius *= factor;
  upload_radius();
}

void keycb(GLFWwindow *window, int key, int scancode, int action, int mods) {
  (void)scancode;
  if (action != GLFW_PRESS) return;
  bool shift = (mods & GLFW_MOD_SHIFT) != 0;
  switch (key) {
    case GLFW_KEY_ESCAPE:
    case GLFW_KEY_Q: glfwSetWindowShouldClose(window, GLFW_TRUE); break;
    case GLFW_KEY_H: print_help(); break;
    case GLFW_KEY_HOME:
      S.center = dvec2(0.0, 0.0);
      S.radius = dvec2(2.0, 0.0);
      upload_center();
      upload_radius();
      break;
    case GLFW_KEY_UP: zoom(shift ? 0.1 : 0.5); break;
    case GLFW_KEY_DOWN: zoom(shift ? 10.0 : 2.0); break;
    case GLFW_KEY_J: S.julia = true; upload_julia(); break;
    case GLFW_KEY_M: S.julia = false; upload_julia(); break;
    case GLFW_KEY_C: S.centering = !S.centering; upload_centering(); break;
    case GLFW_KEY_D: dump_inflections(); break;
    case GLFW_KEY_0: reset_inflections(); break;
    case GLFW_KEY_MINUS: undo_add_point(); break;
    case GLFW_KEY_EQUAL: redo_add_point(); break;
    case GLFW_KEY_S:
      // A saved image is a whole frame: one under way is waited for.
      if (shift && frame_awaited()) wait_screenshot();
      else if (shift) save_screenshot();
      break;
    case GLFW_KEY_SPACE: add_keyframe(); break;
    case GLFW_KEY_DELETE: delete_keyframe(); break;
    case GLFW_KEY_LEFT: previous_keyframe(); break;
    case GLFW_KEY_RIGHT: next_keyframe(); break;
    case GLFW_KEY_ENTER:
    case GLFW_KEY_KP_ENTER: toggle_playback(); break;
    case GLFW_KEY_LEFT_BRACKET: play_slower(shift); break;
    case GLFW_KEY_RIGHT_BRACKET: play_faster(shift); break;
    case GLFW_KEY_V: if (shift) start_sequence(); break;
    case GLFW_KEY_W: if (shift) save_session(); break;
    case GLFW_KEY_I: change_iterations(shift); break;
  }
}
