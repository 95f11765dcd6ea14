#include "exits.h"
#include "replace_file.h"

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <new>
#include <thread>

#ifdef __GLIBC__
#include <malloc.h>
#endif
#ifdef _WIN32
#include <io.h>
#define write _write
#else
#include <unistd.h>
#endif

volatile std::sig_atomic_t stop_signal = 0;

namespace {

char out_of_memory_line[128];
std::atomic_flag said_out_of_memory = ATOMIC_FLAG_INIT;

[[noreturn]] void terminated() {
  // Memory that ran out where no new handler sees it (the engine's aligned
  // working memory) ends as any other shortage does.
  if (const std::exception_ptr e = std::current_exception()) {
    try {
      std::rethrow_exception(e);
    } catch (const std::bad_alloc &) {
      out_of_memory();
    } catch (...) {
    }
  }
  remove_unfinished();
  std::abort();
}

void endcb(int signal) {
  remove_unfinished();
  std::signal(signal, SIG_DFL);
  std::raise(signal);
}

// A handler may store to it: it is lock-free.
static_assert(ATOMIC_BOOL_LOCK_FREE == 2, "a stop that a signal sets must be lock-free");
std::atomic<bool> *also_stop = nullptr;

void stopcb(int signal) {
  stop_signal = signal;
  if (also_stop) also_stop->store(true, std::memory_order_relaxed);
}

// Sets `handler` for every ending signal the process does not ignore.
// Without SA_RESTART, so that a blocked write returns when one arrives.
void catch_ending_signals(void (*handler)(int)) {
#ifdef _WIN32
  for (int signal : {SIGINT, SIGTERM}) std::signal(signal, handler);
#else
  int signals[64];
  int n = 0;
  for (int signal : {SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGUSR1, SIGUSR2, SIGXCPU, SIGALRM,
                     SIGVTALRM, SIGPROF, SIGPOLL
#ifdef SIGPWR
                     , SIGPWR
#endif
#ifdef SIGSTKFLT
                     , SIGSTKFLT
#endif
       })
    signals[n++] = signal;
#ifdef SIGRTMIN
  for (int signal = SIGRTMIN; signal <= SIGRTMAX && n < 64; ++signal) signals[n++] = signal;
#endif
  for (int i = 0; i < n; ++i) {
    struct sigaction was;
    if (sigaction(signals[i], nullptr, &was) != 0 || was.sa_handler == SIG_IGN) continue;
    struct sigaction now {};
    now.sa_handler = handler;
    sigemptyset(&now.sa_mask);
    sigaction(signals[i], &now, nullptr);
  }
#endif
}

}  // namespace

// No allocation here, and no unwinding: the handler may run on any thread,
// in the middle of anything, so it writes its line and leaves at once.  Two
// threads may run out together; one speaks, the other waits for the end.
void out_of_memory() {
  if (said_out_of_memory.test_and_set())
    for (;;) std::this_thread::sleep_for(std::chrono::seconds(1));
  remove_unfinished();
  if (write(2, out_of_memory_line, unsigned(std::strlen(out_of_memory_line))) < 0) {
  }
  std::_Exit(1);
}

void watch_exits(const char *program) {
  std::snprintf(out_of_memory_line, sizeof out_of_memory_line, "%s: out of memory\n", program);
  std::set_new_handler(out_of_memory);
  std::set_terminate(terminated);
#ifndef _WIN32
  // A write past the file size limit (ulimit -f) would end the process
  // with SIGXFSZ, the temporary file left behind; ignored, the write fails
  // with EFBIG and is reported as any other failed write.
  std::signal(SIGXFSZ, SIG_IGN);
#endif
}

// malloc, unlike new, calls no new handler: a block it cannot give is null.
bool memory_at_hand(size_t bytes) {
  void *p = std::malloc(bytes);
  std::free(p);
  return p != nullptr;
}

void few_arenas() {
#ifdef __GLIBC__
  mallopt(M_ARENA_MAX, 4);
#endif
}

void remove_unfinished_on_signals() { catch_ending_signals(endcb); }

void stop_on_signals(std::atomic<bool> *also) {
  also_stop = also;
  catch_ending_signals(stopcb);
}
