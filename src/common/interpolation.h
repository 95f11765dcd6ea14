// The arithmetic of the keyframe loop, apart from S and the GL: the explorer's
// playback and recording use it, and so does creasewell-render, which must
// compute every frame of a loop to the same bits.
#pragma once

#include "limits.h"
#include "precise.h"

#include <glm/glm.hpp>

#include <vector>

using keyframe_list = std::vector<std::vector<point2>>;

// The phase one frame on: phase + speed, modulo the number of keyframes.
double next_phase(double phase, double speed, int keyframes);

// The points at `phase` on the cyclic Catmull-Rom loop through the
// keyframes, stored into the inflection stack `stack` oldest first
// (src/common/inflections.h).  Returns their number, that of the shortest of
// the four keyframes involved.  Needs at least one keyframe.
//
// Where the four points are doubles, the loop is computed in doubles.  Where
// one of them is held to more bits, it is computed as differences from the
// point of the segment's first keyframe, in doubles, added back to that
// point at the finest of the four precisions: the differences are small
// wherever precision matters, and a keyframe is still met exactly.
int interpolate(const keyframe_list &keyframes, double phase, point2 stack[MAXCOUNT]);

// The number of images of one recorded loop at `speed`: round(keyframes /
// speed), which may be too large to count.
double sequence_images(int keyframes, double speed);
// The speed that makes exactly `length` frames one loop; the start speed
// when there are no keyframes.
double loop_speed(int keyframes, int length);
