#include "session.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>

using glm::dvec2;
using json = nlohmann::json;
using points = std::vector<dvec2>;

namespace {

// A limit that no session anyone wrote comes near, so that what a hostile
// file costs stays small.  The explorer writes about 50 bytes a point: a
// file of 64 MiB holds more than 2500 keyframes of 512 points.  Reading
// stops one byte past it (and /dev/zero is refused there).
const size_t largest_file = size_t(64) << 20;

// No session holds more keyframes: 8192 of MAXCOUNT points each are 64 MiB
// of points (16 bytes each), so the record read never takes more memory
// than the largest file.
const size_t longest = 8192;

std::string too_large() {
  return "larger than " + std::to_string(largest_file >> 20) + " MiB, too large for a session";
}

std::string quoted(const char *key) { return std::string("\"") + key + "\""; }

// "line L, column C" of the byte at `offset`, both counted from 1.
std::string place(const std::string &text, size_t offset) {
  if (offset > text.size()) offset = text.size();
  size_t line = 1, start = 0;
  for (size_t i = 0; i < offset; ++i)
    if (text[i] == '\n') {
      ++line;
      start = i + 1;
    }
  return "line " + std::to_string(line) + ", column " + std::to_string(offset - start + 1);
}

// --- The session file -------------------------------------------------

// Builds the document as nlohmann's own parser does, through its public
// event interface, but keeps where a fault was found: its ready-made DOM
// parse reports an overflowing number without a position.
struct document : nlohmann::json_sax<json> {
  json root;
  std::vector<json *> open;
  std::string name;
  size_t fault_at = 0;
  std::string fault;

  void add(json value) {
    if (open.empty()) {
      root = std::move(value);
    } else if (open.back()->is_array()) {
      open.back()->push_back(std::move(value));
    } else {
      (*open.back())[name] = std::move(value);
    }
  }
  json *added() {
    if (open.empty()) return &root;
    if (open.back()->is_array()) return &open.back()->back();
    return &(*open.back())[name];
  }
  bool null() override { add(nullptr); return true; }
  bool boolean(bool v) override { add(v); return true; }
  bool number_integer(number_integer_t v) override { add(v); return true; }
  bool number_unsigned(number_unsigned_t v) override { add(v); return true; }
  bool number_float(number_float_t v, const string_t &) override { add(v); return true; }
  bool string(string_t &v) override { add(v); return true; }
  bool binary(binary_t &v) override { add(json::binary(v)); return true; }
  bool start_object(std::size_t) override {
    add(json::object());
    open.push_back(added());
    return true;
  }
  bool key(string_t &k) override {
    name = k;
    return true;
  }
  bool end_object() override {
    open.pop_back();
    return true;
  }
  bool start_array(std::size_t) override {
    add(json::array());
    open.push_back(added());
    return true;
  }
  bool end_array() override {
    open.pop_back();
    return true;
  }
  bool parse_error(std::size_t position, const std::string &token, const json::exception &e) override {
    // Position counts the bytes read, the faulty one included; a number
    // out of range is shown where it starts.
    const size_t back = e.id == 406 ? token.size() : 1;
    fault_at = position >= back ? position - back : 0;
    fault = e.what();
    return false;
  }
};

// nlohmann's message without its exception tag, its own position and the
// input it quotes, which may be any bytes at all.
std::string json_fault(std::string message) {
  if (message.compare(0, 1, "[") == 0) {
    const size_t end = message.find("] ");
    if (end != std::string::npos) message.erase(0, end + 2);
  }
  if (message.compare(0, 15, "parse error at ") == 0) {
    const size_t end = message.find(": ");
    if (end != std::string::npos) message.erase(0, end + 2);
  }
  const size_t quote = message.find("; last read: '");
  if (quote != std::string::npos) {
    const size_t end = message.find("'; ", quote + 14);
    message.erase(quote, end == std::string::npos ? std::string::npos : end + 1 - quote);
  }
  if (message.find("number overflow parsing '") != std::string::npos) return "a number too large for a double";
  // Whatever of the input may still be in it must not reach a terminal raw.
  for (char &c : message)
    if (c < ' ' || c > '~') c = '?';
  return message;
}

bool finite(dvec2 p) { return std::isfinite(p.x) && std::isfinite(p.y); }

bool read_point(const json &v, dvec2 &p) {
  if (!v.is_array() || v.size() != 2 || !v[0].is_number() || !v[1].is_number()) return false;
  p = dvec2(v[0].get<double>(), v[1].get<double>());
  return true;
}

// A list of points, `what` naming it in faults.
bool read_points(const json &v, const std::string &what, points &out, std::string &reason) {
  if (!v.is_array()) {
    reason = what + " must be a list of points [x, y]";
    return false;
  }
  out.clear();
  for (size_t k = 0; k < v.size(); ++k) {
    dvec2 p;
    if (!read_point(v[k], p)) {
      reason = what + "[" + std::to_string(k) + "] must be a point [x, y] of two numbers";
      return false;
    }
    if (!finite(p)) {
      reason = what + "[" + std::to_string(k) + "] is not a finite point";
      return false;
    }
    out.push_back(p);
  }
  return true;
}

bool from_json(const json &doc, session &s, std::string &reason) {
  if (!doc.is_object()) {
    reason = "not a session: the JSON text is not an object";
    return false;
  }
  const auto version = doc.find("creasewell");
  if (version == doc.end()) {
    reason = "not a session: no key \"creasewell\"";
    return false;
  }
  if (!version->is_number()) {
    reason = "key \"creasewell\" must be the format's version, a number";
    return false;
  }
  if (version->get<double>() != SESSION_VERSION) {
    reason = "unknown version " + version->dump() + " of the session format (this program reads version " +
             std::to_string(SESSION_VERSION) + ")";
    return false;
  }

  session r;  // start values for every key left out
  for (const char *key : {"julia", "centering"}) {
    const auto v = doc.find(key);
    if (v == doc.end()) continue;
    if (!v->is_boolean()) {
      reason = "key " + quoted(key) + " must be true or false";
      return false;
    }
    (key[0] == 'j' ? r.julia : r.centering) = v->get<bool>();
  }
  for (const char *key : {"center", "radius"}) {
    const auto v = doc.find(key);
    if (v == doc.end()) continue;
    dvec2 p;
    if (!read_point(*v, p)) {
      reason = "key " + quoted(key) + " must be two numbers [x, y]";
      return false;
    }
    if (!finite(p)) {
      reason = "key " + quoted(key) + " is not finite";
      return false;
    }
    (key[0] == 'c' ? r.center : r.radius) = p;
  }
  for (const char *key : {"points", "undone"}) {
    const auto v = doc.find(key);
    if (v == doc.end()) continue;
    if (!read_points(*v, "key " + quoted(key), key[0] == 'p' ? r.points : r.undone, reason)) return false;
  }
  if (r.points.size() + r.undone.size() > MAXCOUNT) {
    reason = "keys \"points\" and \"undone\" hold " + std::to_string(r.points.size() + r.undone.size()) +
             " points together, more than " + std::to_string(MAXCOUNT);
    return false;
  }
  if (const auto v = doc.find("keyframes"); v != doc.end()) {
    if (!v->is_array()) {
      reason = "key \"keyframes\" must be a list of point lists";
      return false;
    }
    for (size_t j = 0; j < v->size(); ++j) {
      const std::string what = "key \"keyframes\"[" + std::to_string(j) + "]";
      r.keyframes.emplace_back();
      if (!read_points((*v)[j], what, r.keyframes.back(), reason)) return false;
      if (r.keyframes.back().size() > MAXCOUNT) {
        reason = what + " holds " + std::to_string(r.keyframes.back().size()) + " points, more than " +
                 std::to_string(MAXCOUNT);
        return false;
      }
    }
  }
  if (const auto v = doc.find("keyframe"); v != doc.end()) {
    if (!v->is_number_integer()) {
      reason = "key \"keyframe\" must be a whole number";
      return false;
    }
    const size_t n = r.keyframes.size();
    const bool negative = !v->is_number_unsigned() && v->get<int64_t>() < 0;
    if (negative || v->get<uint64_t>() >= std::max<uint64_t>(n, 1)) {
      reason = n == 0 ? "key \"keyframe\" is " + v->dump() + ", but with no keyframes it must be 0"
                      : "key \"keyframe\" is " + v->dump() + ", not one of the " + std::to_string(n) +
                            " keyframes (0 to " + std::to_string(n - 1) + ")";
      return false;
    }
    r.keyframe = int(v->get<int64_t>());
  }
  if (const auto v = doc.find("speed"); v != doc.end()) {
    const double speed = v->is_number() ? v->get<double>() : 0.0;
    if (!v->is_number() || !(speed > 0.0) || !std::isfinite(speed)) {
      reason = "key \"speed\" must be a finite number above 0";
      return false;
    }
    r.speed = speed;
  }
  s = std::move(r);
  return true;
}

bool parse_json(const std::string &text, session &s, std::string &reason) {
  document doc;
  try {
    if (!json::sax_parse(text, &doc)) {
      reason = place(text, doc.fault_at) + ": " + json_fault(doc.fault);
      return false;
    }
    return from_json(doc.root, s, reason);
  } catch (const json::exception &e) {
    // Not expected once the text parsed; a reason all the same.
    reason = json_fault(e.what());
    return false;
  }
}

// --- The point dump ---------------------------------------------------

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

// The dump from byte `first` on (after a byte order mark).
bool parse_dump(const std::string &text, size_t first, session &s, std::string &reason) {
  std::vector<points> blocks;
  size_t block_line = 0;  // line of the current block's "----"
  size_t number = 0;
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
    blocks.back().push_back(p);
  }
  if (blocks.empty()) {
    reason = "no \"----\" line: not a point dump";
    return false;
  }
  // Dumps are newest first, keyframes oldest first.
  session r;
  for (points &b : blocks) std::reverse(b.begin(), b.end());
  r.keyframes = std::move(blocks);
  r.points = r.keyframes.back();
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

// --- Writing ----------------------------------------------------------

// nlohmann writes the shortest text that reads back to the same double.
std::string number(double v) { return json(v).dump(); }

std::string point_text(dvec2 p) { return "[" + number(p.x) + ", " + number(p.y) + "]"; }

// One point a line: a file that is easy to read and to write by hand.
std::string list_text(const points &list, const char *indent) {
  if (list.empty()) return "[]";
  std::string out = "[\n";
  for (size_t k = 0; k < list.size(); ++k)
    out += std::string(indent) + "  " + point_text(list[k]) + (k + 1 < list.size() ? ",\n" : "\n");
  return out + indent + "]";
}

}  // namespace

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

std::string session_text(const session &s, std::string &reason) {
  if (!finite(s.center) || !finite(s.radius)) {
    reason = "the view is no longer finite (zoomed out too far)";
    return "";
  }
  for (const points *list : {&s.points, &s.undone})
    for (dvec2 p : *list)
      if (!finite(p)) {
        reason = "a point is not finite";
        return "";
      }
  for (const points &k : s.keyframes) {
    if (k.size() > MAXCOUNT) {
      reason = "a keyframe holds more than " + std::to_string(MAXCOUNT) + " points";
      return "";
    }
    for (dvec2 p : k)
      if (!finite(p)) {
        reason = "a keyframe's point is not finite";
        return "";
      }
  }
  if (s.points.size() + s.undone.size() > MAXCOUNT) {
    reason = "more than " + std::to_string(MAXCOUNT) + " points";
    return "";
  }
  const bool index_valid = s.keyframes.empty() ? s.keyframe == 0
                                               : s.keyframe >= 0 && size_t(s.keyframe) < s.keyframes.size();
  if (!index_valid || !(s.speed > 0.0) || !std::isfinite(s.speed)) {
    reason = "the keyframe or the speed is out of range";
    return "";
  }
  std::string out = "{\n";
  out += "  \"creasewell\": " + std::to_string(SESSION_VERSION) + ",\n";
  out += std::string("  \"julia\": ") + (s.julia ? "true" : "false") + ",\n";
  out += std::string("  \"centering\": ") + (s.centering ? "true" : "false") + ",\n";
  out += "  \"center\": " + point_text(s.center) + ",\n";
  out += "  \"radius\": " + point_text(s.radius) + ",\n";
  out += "  \"points\": " + list_text(s.points, "  ") + ",\n";
  out += "  \"undone\": " + list_text(s.undone, "  ") + ",\n";
  if (s.keyframes.empty()) {
    out += "  \"keyframes\": [],\n";
  } else {
    out += "  \"keyframes\": [\n";
    for (size_t j = 0; j < s.keyframes.size(); ++j)
      out += "    " + list_text(s.keyframes[j], "    ") + (j + 1 < s.keyframes.size() ? ",\n" : "\n");
    out += "  ],\n";
  }
  out += "  \"keyframe\": " + std::to_string(s.keyframe) + ",\n";
  out += "  \"speed\": " + number(s.speed) + "\n";
  out += "}\n";
  return out;
}

bool write_session(const std::string &path, const session &s, std::string &reason) {
  const std::string text = session_text(s, reason);
  return !text.empty() && write_file_atomically(path, text, reason);
}
