// The point dump read: the blocks that D prints, as keyframes.
#include "session_impl.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstring>

using glm::dvec2;
using points = std::vector<point2>;

namespace session_impl {

namespace {

// Lines of the explorer's own standard error that a saved log of D presses
// may hold between its dumps: the help text, and what the image and session
// keys print.  Such lines are passed over; any other line is a fault, so a
// damaged point or a file that merely contains a "----" line is refused
// rather than read in part.
bool program_message(const std::string &line) {
  static const char *const starts[] = {
      "creasewell",          // the help text's banner, start-up messages
      "keyboard controls for ", "mouse controls:", "more keyboard controls:",
      "\t",                  // the help text's entries
      "saving image '", "cannot write image '", "cannot record an image sequence ",
      "saving session '", "cannot write session '"};
  for (const char *start : starts)
    if (line.compare(0, std::strlen(start), start) == 0) return true;
  return false;
}

bool blank(const std::string &line) { return line.find_first_not_of(" \t") == std::string::npos; }

// One point line, "x<TAB>y" as D prints it ("%.18f\t%.18f").  On a fault
// `column` is where it is, counted from 0.
bool point_line(const std::string &line, dvec2 &p, size_t &column, bool &finite_numbers) {
  const char *begin = line.data(), *end = begin + line.size();
  // A number beyond the doubles' range reads as not finite.
  auto x = std::from_chars(begin, end, p.x);
  if (x.ec == std::errc::result_out_of_range) p.x = INFINITY;
  if (x.ec == std::errc::invalid_argument || x.ptr == end || *x.ptr != '\t') {
    column = size_t((x.ec == std::errc::invalid_argument ? begin : x.ptr) - begin);
    return false;
  }
  auto y = std::from_chars(x.ptr + 1, end, p.y);
  if (y.ec == std::errc::result_out_of_range) p.y = INFINITY;
  if (y.ec == std::errc::invalid_argument || y.ptr != end) {
    column = size_t((y.ec == std::errc::invalid_argument ? x.ptr + 1 : y.ptr) - begin);
    return false;
  }
  finite_numbers = finite(p);
  column = std::isfinite(p.x) ? size_t(x.ptr + 1 - begin) : 0;
  return true;
}

}  // namespace

// The dump from byte `first` on (after a byte order mark).
bool parse_dump(const std::string &text, size_t first, session &s, std::string &reason) {
  std::vector<points> blocks;
  size_t block_line = 0;  // line of the current block's "----"
  size_t number = 0;
  size_t total = 0;  // points in all the blocks
  for (size_t start = first; start < text.size();) {
    size_t end = text.find('\n', start);
    if (end == std::string::npos) end = text.size();
    std::string line = text.substr(start, end - start);
    const size_t line_start = start;
    start = end + 1;
    ++number;
    if (!line.empty() && line.back() == '\r') line.pop_back();  // CR LF
    if (const size_t nul = line.find('\0'); nul != std::string::npos) {
      reason = place(text, line_start + nul) + ": a NUL byte";
      return false;
    }
    if (blank(line) || program_message(line)) continue;
    if (line == "----") {
      if (blocks.size() == longest) {
        reason = "line " + std::to_string(number) + ": more than " + std::to_string(longest) +
                 " dumps, more keyframes than a session holds";
        return false;
      }
      blocks.emplace_back();
      block_line = number;
      continue;
    }
    dvec2 p;
    size_t column = 0;
    bool finite_numbers = true;
    if (!point_line(line, p, column, finite_numbers)) {
      reason = place(text, line_start + column) + ": neither \"----\" nor a point \"x<TAB>y\"";
      return false;
    }
    if (!finite_numbers) {
      reason = place(text, line_start + column) + ": a number that is not finite or beyond the range of doubles";
      return false;
    }
    if (blocks.empty()) {
      reason = "line " + std::to_string(number) + ": a point before the first \"----\"";
      return false;
    }
    if (blocks.back().size() == MAXCOUNT) {
      reason = "line " + std::to_string(block_line) + ": the dump that starts here holds more than " +
               std::to_string(MAXCOUNT) + " points";
      return false;
    }
    if (++total > most_keyframe_points) {
      reason = "line " + std::to_string(number) + ": the dumps hold " + more_keyframe_points();
      return false;
    }
    blocks.back().push_back(p);
  }
  if (blocks.empty()) {
    reason = "no \"----\" line: not a point dump";
    return false;
  }
  // Dumps are newest first, as a view's points are; keyframes oldest first.
  // Their points are doubles: the view's bits stay DOUBLE_BITS.
  session r;
  r.view.points = blocks.back();
  for (points &b : blocks) std::reverse(b.begin(), b.end());
  r.keyframes = std::move(blocks);
  r.keyframe = int(r.keyframes.size()) - 1;
  s = std::move(r);
  return true;
}

// Whether a line from byte `first` on is "----".
bool has_separator_line(const std::string &text, size_t first) {
  for (size_t at = text.find("----", first); at != std::string::npos; at = text.find("----", at + 1)) {
    const size_t after = at + 4;
    const bool starts = at == first || text[at - 1] == '\n';
    const bool ends = after == text.size() || text[after] == '\n' ||
                      (text[after] == '\r' && (after + 1 == text.size() || text[after + 1] == '\n'));
    if (starts && ends) return true;
  }
  return false;
}
}  // namespace session_impl
