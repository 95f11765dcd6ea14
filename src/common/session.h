// A saved exploration: the view, the modes, the points with what redo brings
// back, the keyframes and the playback speed, as a plain record, and its two
// file forms: the session file (JSON) that SHIFT+W writes, and the point
// dump that D prints, which opens as keyframes.  Knows nothing of windows,
// GL or the explorer's S, so a program without a window can read and write
// sessions too.
#pragma once

#include "fractal.h"
#include "precise.h"
#include "replace_file.h"

#include <glm/glm.hpp>

#include <string>
#include <vector>

// The start values are those of a fresh explorer: a file may leave out any
// key but "creasewell", and the record keeps them.
struct session {
  bool julia = true;
  bool centering = false;
  point2 center{0.0, 0.0};
  glm::dvec2 radius{2.0, 0.0};
  std::vector<point2> points;  // the active points, oldest first
  std::vector<point2> undone;  // what redo brings back, next one first
  std::vector<std::vector<point2>> keyframes;  // each oldest first
  int keyframe = 0;
  double speed = START_SPEED;
  int iterations = MAXITER;
};

// The version written as "creasewell", and the only one read.
enum { SESSION_VERSION = 1 };

// What a file held: nothing usable (0, so it reads as false), a session
// file, or a point dump.
enum session_format { SESSION_NONE, SESSION_JSON, SESSION_DUMP };

// Reads a session file or a point dump.  On failure the record is left as
// it was and `reason` says what is wrong, with line and column for faults
// in the text.  A record read is always one the explorer can show: at most
// MAXCOUNT points in points and undone together and in every keyframe, every
// number finite, a valid keyframe index (0 with no keyframes) and a finite
// speed above 0.
//
// What no session holds is refused as soon as the reader gets to it, so
// that no file costs more than a few times its size in memory: a file over
// 64 MiB (read one byte past that, no further), a NUL byte, a key twice in
// one object, nesting more than 64 deep, a list or object of more than 8192
// values, a string or number longer than 1 MiB, more than 8192 dumps.
// Either form may open with a UTF-8 byte order mark.
session_format read_session(const std::string &path, session &s, std::string &reason);
// The same for text already in memory.
session_format parse_session(const std::string &text, session &s, std::string &reason);

// The session file's text: JSON, line feeds only, keys in a fixed order,
// every number written so that it reads back to the same bits.  Empty, with
// `reason` set, for a record that read_session would refuse (a view or a
// point that is no longer finite, too many points).
std::string session_text(const session &s, std::string &reason);

// Writes the session file: the whole text into a new file beside `path`,
// flushed to the disk, then renamed over `path`, so a failure leaves any
// earlier file at `path` untouched and no partial file behind.
bool write_session(const std::string &path, const session &s, std::string &reason);

