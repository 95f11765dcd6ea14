// Where a benchmark program writes its own summary: standard output beside
// the library's console table, standard error when the library writes JSON
// or CSV there, so that a tool reading standard output gets those alone.
#pragma once

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

// Read before benchmark::Initialize, which takes the library's flags out of
// argv; as the library does, the last --benchmark_format= counts, and
// without one the BENCHMARK_FORMAT variable.
inline std::FILE *summary_stream(int argc, char **argv) {
  const char *env = std::getenv("BENCHMARK_FORMAT");
  std::string format = env ? env : "console";
  const char flag[] = "--benchmark_format=";
  for (int i = 1; i < argc; ++i)
    if (std::strncmp(argv[i], flag, sizeof flag - 1) == 0) format = argv[i] + sizeof flag - 1;
  return format == "console" ? stdout : stderr;
}
