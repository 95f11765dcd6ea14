// The ways out of a program that it can see but did not choose: memory
// that runs out, and the signals that end a process.  Each leaves no
// temporary file of a replacement behind (replace_file.h).
#pragma once

#include <atomic>
#include <csignal>
#include <cstddef>

// From now on a failed allocation, on any thread, prints "PROGRAM: out of
// memory" once and ends the process with status 1; an exception that
// nothing catches still ends it as std::terminate does, but without the
// file; a write past the file size limit fails (EFBIG) instead of ending
// the process.
void watch_exits(const char *program);
// That end, for memory found missing without an allocation that failed
// (an aligned block of the engine, a std::bad_alloc caught).
[[noreturn]] void out_of_memory();

// Whether `bytes` more could be had now, tried without the end above: for
// a program that would rather refuse what it was asked than end.
bool memory_at_hand(size_t bytes);
// Each thread that allocates beside another takes an arena of its own from
// the C library, 64 MiB of address space each on 64-bit glibc: with the
// renderer's team and a software GL driver's threads, gigabytes that a
// limit on address space counts.  From now on a few serve every thread.
void few_arenas();

// The signals that end a process by default and can be caught: INT, TERM,
// HUP, QUIT, USR1, USR2, the CPU time limit, the timers, and the others of
// that kind.  One that the process inherited as ignored (nohup, a
// background job) stays ignored.

// From now on such a signal removes the file under way and then ends the
// process as it would have.
void remove_unfinished_on_signals();

// From now on such a signal only sets `stop_signal`, and `also` where
// given (a renderer's stop, which threads deep in their work read), for a
// program that stops in its own time; a write blocked on a pipe that
// nobody drains returns (EINTR) instead of holding the program.
void stop_on_signals(std::atomic<bool> *also = nullptr);
extern volatile std::sig_atomic_t stop_signal;
