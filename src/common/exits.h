// The ways out of a program that it can see but did not choose: memory
// that runs out, and the signals that end a process.  Each leaves no
// temporary file of a replacement behind (replace_file.h).
#pragma once

// From now on a failed allocation, on any thread, prints "PROGRAM: out of
// memory" and ends the process with status 1; an exception that nothing
// catches still ends it as std::terminate does, but without the file.  A
// write past the file size limit fails as a full disk does (File too large)
// rather than ending the process.
void watch_exits(const char *program);

// From now on INT, TERM, HUP, QUIT, USR1 and USR2 remove the file under way
// and then end the process as the signal would have.
void remove_unfinished_on_signals();

// The signals above, for a program that stops on them in its own time.
extern const int ending_signals[];
extern const int ending_signal_count;
