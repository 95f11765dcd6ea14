// The renderer's one team of threads, kept from one call to the next and
// asleep on a condition variable in between.  An OpenMP team spins after
// each parallel loop instead, which on a busy machine, or beside the render
// program's encoder thread, made frames several times slower; its wait
// policy can only be changed through the environment before the program
// starts.
#pragma once

#include <functional>

// Runs job(0) on the caller and job(1) ... job(k) on up to n - 1 of the
// team's workers, k unknown to the job, and returns once every one of them
// has returned.  Calls from several threads at once are each served: every
// call is a job of its own that idle workers join, so a worker busy with
// one caller's job leaves another caller's with fewer helpers, never
// stalled.  A worker that cannot be started (the user's limit on
// processes, no room for its stack) is done without, and tried again on the
// next call.  So the job must do all of its work on whichever workers join,
// the caller alone included (a shared counter of items, say), and give the
// same result on any number of them.  An exception from job(0) reaches the
// caller once the workers in it have returned; job(1) ... must not throw.
void run_team(int n, const std::function<void(int)> &job);

// The threads render_view (engine.h) runs on when asked for 0: one per
// core.
int engine_threads();
