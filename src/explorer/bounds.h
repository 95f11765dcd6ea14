// What the view and the points may hold: a radius that a session saves (a
// non-zero finite number, each part 0 or at least 1e-300 in magnitude), and
// a centre and points whose doubles are finite.  The zoom keys, the wheel
// and the clicks go through here; what would pass a bound leaves the view
// and the points as they are, uploads nothing, and says why, once until
// something is taken again.
#pragma once

#include "state.h"

#include <GLFW/glfw3.h>

// The radius times `factor` in `r`, when the view holds it and every part
// that was not 0 still is not; otherwise false, and the refusal said.
// Within the bounds this is the one multiplication it always was, so that
// at 0.5 and 2 zooming out retraces zooming in bit for bit.
bool zoomed_radius(double factor, dvec2 &r);
// The view zoomed by `factor` about its centre, uploaded; false where the
// radius would pass a bound.
bool zoom_view(double factor);
// The plane point under the cursor in `p`, when its doubles are finite;
// otherwise false, and said.
bool cursor_point(GLFWwindow *window, point2 &p);
// A centre the wheel's zoom about the cursor would move to, when finite;
// otherwise false, and said.
bool centre_holds(const point2 &c);
// Something was taken: the next refusal is said again.
void bounds_taken();
