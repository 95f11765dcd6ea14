// Sessions of the explorer: S captured into a session record (common/session.h)
// and a record put back into S, the SHIFT+W save, and the session file named
// on the command line.
#pragma once

#include "common/session.h"

#include <string>

// What S holds now: the view and modes, the points and what redo brings
// back, the keyframes and the speed.
session capture_session();
// Sets every field of S that a session holds, with playback stopped; uploads
// nothing (start-up uploads everything once the program is built).
void apply_session(const session &s);
// The start view, modes, points, keyframes and speed, from the session
// start-up opened, else the home view; nothing uploaded.
void init_view();

// SHIFT+W: writes the session to session_file(), naming it
// creasewell_STAMP.json at the first save when no file was opened.  A
// session of more than some megabytes of text is written beside the
// window, from a copy taken at the key: the window answers meanwhile, and a
// SHIFT+W before that save is done is refused with a line.
void save_session();
// Whether a save beside the window is under way.
bool saving();
// Once that save is done, tells how it ended (nothing when it worked, else
// the line of a failed save); the main loop asks after each pass.
void poll_saving();
// At quit: stops a save under way within a moment, which leaves the earlier
// file as it was and no temporary file, and says so in one line; a save
// already past its last byte is finished.
void stop_saving();
// Where SHIFT+W saves: the session file opened or named at start-up, else
// empty until the first save names one.
const std::string &session_file();
void set_session_file(const std::string &path);
// The home view to start from and no file, as at start-up (init_state).
void init_saving();

// Start-up, before the window opens: "creasewell FILE" opens FILE as the
// session start-up shows (init_view), or starts an empty one to be saved under
// that name when FILE does not exist.  A FILE that cannot be opened ends the
// program with one line and status 1.  Without an argument nothing is read.
void open_session_argument(int argc, char **argv);
