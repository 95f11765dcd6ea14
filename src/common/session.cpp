// A session read: the file taken in under its limit, and its text handed
// to the reader of the form it is in.
#include "session.h"
#include "session_impl.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>

using namespace session_impl;

session_format parse_session(const std::string &text, session &s, std::string &reason) {
  if (text.size() > largest_file) {
    reason = too_large();
    return SESSION_NONE;
  }
  // One UTF-8 byte order mark may open either form (nlohmann passes over
  // it in JSON); it is counted in the columns of line 1.
  const size_t mark = text.compare(0, 3, "\xEF\xBB\xBF") == 0 ? 3 : 0;
  const size_t first = text.find_first_not_of(" \t\r\n", mark);
  try {
    if (first != std::string::npos && (text[first] == '{' || text[first] == '['))
      return parse_json(text, s, reason) ? SESSION_JSON : SESSION_NONE;
    if (has_separator_line(text, mark)) return parse_dump(text, mark, s, reason) ? SESSION_DUMP : SESSION_NONE;
  } catch (const std::bad_alloc &) {
    // Under a limit on the process's memory (ulimit -v) a large file may
    // not fit beside the program.
    reason = "not enough memory to read it";
    return SESSION_NONE;
  }
  reason = text.empty() ? "the file is empty" : "neither a session file (JSON) nor a point dump";
  return SESSION_NONE;
}

session_format read_session(const std::string &path, session &s, std::string &reason) {
  std::FILE *file = std::fopen(path.c_str(), "rb");
  if (!file) {
    reason = error_text(errno);
    return SESSION_NONE;
  }
  // Unbuffered, so that no more is read from the file than asked for: at
  // most one byte past the largest session, enough to know it is larger.
  std::setvbuf(file, nullptr, _IONBF, 0);
  std::string text;
  char buffer[65536];
  size_t n = 0;
  bool larger = false, memory = true;
  errno = 0;
  try {
    while (!larger && (n = std::fread(buffer, 1, std::min(sizeof buffer, largest_file + 1 - text.size()), file)) > 0) {
      larger = text.size() + n > largest_file;
      if (!larger) text.append(buffer, n);
    }
  } catch (const std::bad_alloc &) {
    memory = false;
  }
  const bool failed = std::ferror(file) != 0;
  const int error = errno;
  std::fclose(file);
  if (failed) {
    reason = error_text(error);
    return SESSION_NONE;
  }
  if (larger || !memory) {
    reason = larger ? too_large() : "not enough memory to read it";
    return SESSION_NONE;
  }
  return parse_session(text, s, reason);
}
