#include "exits.h"
#include "replace_file.h"

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <new>

#ifdef _WIN32
#include <io.h>
#define write _write
#else
#include <unistd.h>
#endif

const int ending_signals[] = {SIGINT, SIGTERM
#ifndef _WIN32
                              , SIGHUP, SIGQUIT, SIGUSR1, SIGUSR2
#endif
};
const int ending_signal_count = int(sizeof ending_signals / sizeof ending_signals[0]);

namespace {

char out_of_memory_line[128];

// No allocation here, and no unwinding: the handler may run on any thread,
// in the middle of anything, so it writes its line and leaves at once.
void out_of_memory() {
  remove_unfinished();
  if (write(2, out_of_memory_line, unsigned(std::strlen(out_of_memory_line))) < 0) {
  }
  std::_Exit(1);
}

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

}  // namespace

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

void remove_unfinished_on_signals() {
  for (int i = 0; i < ending_signal_count; ++i) std::signal(ending_signals[i], endcb);
}
