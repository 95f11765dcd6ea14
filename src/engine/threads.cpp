// The team (threads.h): a queue of the jobs that still take workers, which
// idle workers take their places in, front first.
#include "engine/threads.h"

#include <algorithm>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <new>
#include <system_error>
#include <thread>
#include <vector>

namespace {

// One run_team call, on its caller's stack.
struct job {
  const std::function<void(int)> *run;
  int places;       // workers it still takes
  int joined = 0;   // workers that took a place, numbered 1, 2 ...
  int running = 0;  // of those, not yet returned
};

// Allocated once and never destroyed, so that no thread ever waits on a
// destroyed condition variable while the process exits.
struct team {
  std::mutex lock;
  std::condition_variable start, finished;
  std::vector<std::thread> threads;
  std::deque<job *> open;  // jobs with places left
};

team &the_team() {
  static team *const t = new team;
  return *t;
}

void work(team *t) {
  std::unique_lock<std::mutex> hold(t->lock);
  for (;;) {
    t->start.wait(hold, [&] { return !t->open.empty(); });
    job *const j = t->open.front();
    const int index = ++j->joined;
    if (--j->places == 0) t->open.pop_front();
    ++j->running;
    hold.unlock();
    (*j->run)(index);
    hold.lock();
    // Under the lock: the caller may return, and its job go, as soon as
    // it sees none running.
    if (--j->running == 0) t->finished.notify_all();
  }
}

// Withdraws the job's places that no worker took, then waits for the
// workers in it: on the way out of run_team, by return or exception.
struct closing {
  team &t;
  job &j;
  ~closing() {
    std::unique_lock<std::mutex> hold(t.lock);
    const auto at = std::find(t.open.begin(), t.open.end(), &j);
    if (at != t.open.end()) t.open.erase(at);
    j.places = 0;
    t.finished.wait(hold, [&] { return j.running == 0; });
  }
};

}  // namespace

void run_team(int n, const std::function<void(int)> &run) {
  if (n <= 1) {
    run(0);
    return;
  }
  team &t = the_team();
  job j{&run, 0};
  bool helped = false;
  {
    std::lock_guard<std::mutex> hold(t.lock);
    try {
      while (int(t.threads.size()) < n - 1) {
        t.threads.emplace_back(work, &t);
        t.threads.back().detach();
      }
    } catch (const std::system_error &) {
    } catch (const std::bad_alloc &) {
    }
    j.places = std::min(n - 1, int(t.threads.size()));
    try {
      if (j.places > 0) t.open.push_back(&j);
    } catch (const std::bad_alloc &) {
      j.places = 0;  // no room in the queue: the caller alone
    }
    helped = j.places > 0;
  }
  if (helped) t.start.notify_all();
  const closing done{t, j};
  run(0);
}

int engine_threads() {
  const unsigned n = std::thread::hardware_concurrency();
  return n ? int(n) : 1;
}
