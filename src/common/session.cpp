#include "session.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <iterator>
#include <unordered_set>

using glm::dvec2;
using json = nlohmann::json;
using points = std::vector<point2>;

namespace {

// Limits that no session anyone wrote comes near, so that what a hostile
// file costs stays bounded whatever it holds: under 256 MB for a file of
// doubles, its text included, and under 400 MB when its keyframes are all
// points past double precision.
//
// The explorer writes about 50 bytes a point of doubles: a file of 64 MiB
// holds more than the 2048 keyframes of 512 points a session may have.
// Reading stops one byte past it (and /dev/zero is refused there).
const size_t largest_file = size_t(64) << 20;
// A session nests 4 deep (the file's object, the keyframes, a keyframe, a
// point); the rest leaves room for what a later version may keep under keys
// of its own.
const size_t deepest = 64;
// No list or object in a session holds more values.  A point holds 2 and a
// list of points at most MAXCOUNT, but the keyframes may be many (short
// ones: their points are bounded apart, below).  A list of more than
// MAXCOUNT points is still counted to the end, for the number its fault
// gives.
const size_t longest = 8192;
// No string or number in a session is longer; nlohmann's parser keeps two
// copies of the one it reads.
const size_t longest_token = size_t(1) << 20;
// The keyframes hold no more points in all: 2048 keyframes of MAXCOUNT.  A
// point past double precision costs some 200 bytes however short its text
// ("1e-400" is one): its two MPFR numbers and the block that shares them.
// A file of 64 MiB holds 3 million such points; the limit keeps the record
// of any file near 200 MB.
const size_t most_keyframe_points = size_t(1) << 20;

std::string too_large() {
  return "larger than " + std::to_string(largest_file >> 20) + " MiB, too large for a session";
}

std::string quoted(const char *key) { return std::string("\"") + key + "\""; }

// Text of the file that may be any bytes at all, made fit for a terminal:
// each byte outside printable ASCII a question mark, as the reader has
// always shown them (message.h escapes names instead).
std::string masked(std::string text) {
  for (char &c : text)
    if (c < ' ' || c > '~') c = '?';
  return text;
}

// A string of the file in a message: quoted, masked, and no longer than a
// line.
std::string shown(const std::string &text) {
  return "\"" + masked(text.size() > 40 ? text.substr(0, 40) + "..." : text) + "\"";
}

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

bool finite(dvec2 p) { return std::isfinite(p.x) && std::isfinite(p.y); }

// A radius part below 1e-300 in magnitude (other than 0) would leave the
// steps between pixels, some thousands of times smaller, near the end of
// the normal doubles, where they lose their bits; a radius of two zeros is
// no view at all.
bool radius_part(double v) { return v == 0.0 || std::fabs(v) >= 1e-300; }
bool radius_valid(dvec2 r) { return finite(r) && radius_part(r.x) && radius_part(r.y) && (r.x != 0.0 || r.y != 0.0); }

std::string more_keyframe_points() {
  return "more than " + std::to_string(most_keyframe_points) + " points in all, more keyframes than a session holds";
}

// --- The session file -------------------------------------------------

// nlohmann's message without its exception tag, its own position and the
// input it quotes.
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
  return masked(message);
}

// What nlohmann's parser has been handed of the text.  Its events carry no
// place, so a fault found in one is placed from here; and here the text is
// ended early at a string or number longer than any session holds, which
// the parser would otherwise keep two copies of.
struct scan {
  const char *read;      // past the last byte handed out
  const char *end;
  bool in_string = false, escaped = false;
  size_t run = 0;        // bytes of the string or number being read
  const char *token = nullptr;
  const char *long_token = nullptr;  // where the one too long begins

  void see(const char *at) {
    const char c = *at;
    if (in_string) {
      if (!escaped && c == '"') {
        in_string = false;
        run = 0;
        return;
      }
      escaped = !escaped && c == '\\';
    } else if (c == '"') {
      in_string = true;
      escaped = false;
      run = 0;
      token = at;
      return;
    } else if ((c < '0' || c > '9') && c != '-' && c != '+' && c != '.' && c != 'e' && c != 'E') {
      run = 0;
      return;
    } else if (run == 0) {
      token = at;
    }
    if (++run > longest_token) long_token = token;
  }
};

struct cursor {
  using iterator_category = std::input_iterator_tag;
  using value_type = char;
  using difference_type = std::ptrdiff_t;
  using pointer = const char *;
  using reference = const char &;
  const char *at;
  scan *input;
  reference operator*() const { return *at; }
  cursor &operator++() {
    input->see(at);
    input->read = ++at;
    if (input->long_token) at = input->end;
    return *this;
  }
  bool operator==(const cursor &other) const { return at == other.at; }
  bool operator!=(const cursor &other) const { return at != other.at; }
};

// A point as read: its first two coordinates, and whether it held two and
// nothing else.  A coordinate is a number, or a string of decimal digits
// read into `exact`: these numbers serve every point in turn, so that a
// point of doubles costs no allocation.
struct point_read {
  size_t size = 0;
  bool numbers = true;
  dvec2 p{0.0, 0.0};
  bool deep[2] = {false, false};
  real exact[2];

  void start() {
    size = 0;
    numbers = true;
    deep[0] = deep[1] = false;
  }
  void add(const json &v) {
    if (!v.is_number()) numbers = false;
    else if (size < 2) p[int(size)] = v.get<double>();
    ++size;
  }
  // exact[size] has been read.
  void add_decimal() {
    p[int(size)] = exact[size].nearest();
    deep[size] = true;
    ++size;
  }
  bool valid() const { return size == 2 && numbers; }
  // A number beside a string is taken at the string's precision: a point
  // is written with a number where that coordinate is exactly its double,
  // and so reads back with the precision it had.
  point2 value() const {
    if (!deep[0] && !deep[1]) return point2(p.x, p.y);
    const int bits = std::max(deep[0] ? exact[0].bits() : 0, deep[1] ? exact[1].bits() : 0);
    return point2(deep[0] ? exact[0] : real(p.x, bits), deep[1] ? exact[1] : real(p.y, bits));
  }
};

// A list of points as the checks need it: how many elements it had, the
// first that is no point or no finite one, and its points up to MAXCOUNT (a
// longer list is refused all the same).
struct point_list {
  bool present = false, is_list = false;
  size_t size = 0;
  size_t bad = SIZE_MAX;
  bool bad_is_point = false;  // the faulty element is a point, but not finite
  points kept;
  void add(bool is_point, const point2 &p) {
    if (bad == SIZE_MAX && !(is_point && finite(p))) {
      bad = size;
      bad_is_point = is_point;
    }
    if (bad == SIZE_MAX && kept.size() < MAXCOUNT) kept.push_back(p);
    ++size;
  }
};

// Why a list of points is refused, `what` naming it; empty when it is not.
std::string list_fault(const point_list &l, const std::string &what) {
  if (!l.is_list) return what + " must be a list of points [x, y]";
  if (l.bad == SIZE_MAX) return "";
  return what + "[" + std::to_string(l.bad) + "]" +
         (l.bad_is_point ? " is not a finite point" : " must be a point [x, y] of two numbers");
}

// What the session's keys held, as far as the checks need it.
struct found {
  bool object = false;             // the text is an object
  json scalars = json::object();   // "creasewell", "julia", "keyframe"...: a string or a list kept empty
  struct {
    bool present = false, valid = false;
    point2 p;
  } center, radius;
  point_list points, undone;
  bool keyframes_present = false, keyframes_list = false;
  std::vector<std::vector<point2>> keyframes;  // up to the first faulty one
  std::string keyframes_fault;
};

// What a value is to the session, given where it sits.
enum class role { root, passed_over, scalar, point, number, list, keyframes };

role role_of_key(const std::string &key) {
  for (const char *k : {"creasewell", "julia", "centering", "keyframe", "speed", "iterations"})
    if (key == k) return role::scalar;
  if (key == "center" || key == "radius") return role::point;
  if (key == "points" || key == "undone") return role::list;
  return key == "keyframes" ? role::keyframes : role::passed_over;
}

// Reads the session as nlohmann's parser goes, through its event interface:
// no document is built, only what the keys above hold, so values under keys
// unknown here, or beyond what a key can use, cost nothing but their
// checks.  Stops at the first fault, with its place: a container nested
// too deep, a list or object too long, a key twice in one object, or a
// fault of the parser's own (whose ready-made DOM parse would report an
// overflowing number without a position).
struct reader : nlohmann::json_sax<json> {
  const char *text;
  scan input;
  const char *last;  // how far the parser had read at the last event
  const char *from;  // ... at the one before: this event's text is after it
  size_t fault_at = 0;
  std::string fault;

  struct container {
    role is;
    bool array;
    size_t size;  // values, or keys
  };
  std::vector<container> open;
  // The keys of the open objects, by depth.  A set serves the next object
  // at its depth too: making one costs more than reading a short object.
  std::vector<std::unordered_set<std::string>> keys;
  std::string name;  // the session's key whose value is being read
  point_read point;
  point_list list;
  size_t keyframe_points = 0;  // points begun in the keyframes so far
  found f;

  reader(const char *begin, const char *end) : text(begin), input{begin, end}, last(begin), from(begin) {}

  // Every event starts with this.
  void mark() {
    from = last;
    last = input.read;
  }
  // A fault of this event, placed where its text begins: after the space
  // and separators that came before it.
  bool refuse(const std::string &what) {
    const char *at = from;
    while (at < input.read && std::memchr(" \t\r\n,:", *at, 6)) ++at;
    fault_at = size_t(at - text);
    fault = what;
    return false;
  }

  role expected() const {
    if (open.empty()) return role::root;
    switch (open.back().is) {
      case role::root: return role_of_key(name);
      case role::point: return role::number;
      case role::list: return role::point;
      case role::keyframes: return role::list;
      default: return role::passed_over;
    }
  }
  // One more value in the open list; objects count their keys.
  bool counted() {
    if (open.empty() || !open.back().array || ++open.back().size <= longest) return true;
    return refuse("a list of more than " + std::to_string(longest) + " values");
  }
  // A point read, or a value where a point belongs: to its list, or the key.
  void point_done(bool valid, const point2 &p) {
    if (open.back().is == role::list) return list.add(valid, p);
    auto &to = name == "center" ? f.center : f.radius;
    to.present = true;
    to.valid = valid;
    to.p = p;
  }
  void list_done(point_list &&l) {
    l.present = true;
    if (open.back().is == role::root) {
      (name == "points" ? f.points : f.undone) = std::move(l);
      return;
    }
    if (!f.keyframes_fault.empty()) return;  // the keyframes are refused already
    const std::string what = "key \"keyframes\"[" + std::to_string(f.keyframes.size()) + "]";
    f.keyframes_fault = list_fault(l, what);
    if (f.keyframes_fault.empty() && l.size > MAXCOUNT)
      f.keyframes_fault = what + " holds " + std::to_string(l.size) + " points, more than " + std::to_string(MAXCOUNT);
    if (f.keyframes_fault.empty()) {
      // Lists grow by doubling: what a keyframe did not use is given back.
      l.kept.shrink_to_fit();
      f.keyframes.push_back(std::move(l.kept));
    }
  }

  template <class value> bool scalar(value v) {
    mark();
    if (!counted()) return false;
    if (open.empty() || open.back().is != role::passed_over) take(json(v));
    return true;
  }
  void take(const json &v) {
    switch (expected()) {
      case role::scalar: f.scalars[name] = v; break;
      case role::number: point.add(v); break;
      case role::point: point_done(false, point2()); break;
      case role::list: list_done(point_list()); break;
      case role::keyframes: f.keyframes_present = true; break;
      default: break;
    }
  }
  bool start(bool array) {
    mark();
    if (!counted()) return false;
    if (open.size() == deepest) return refuse("nested more than " + std::to_string(deepest) + " deep");
    role is = expected();
    switch (is) {
      case role::root: f.object = !array; break;
      case role::scalar: f.scalars[name] = array ? json::array() : json::object(); break;
      case role::number: point.add(nullptr); break;
      case role::point:
        if (array && open.back().is == role::list && name == "keyframes" &&
            ++keyframe_points > most_keyframe_points)
          return refuse("key \"keyframes\" holds " + more_keyframe_points());
        point.start();
        if (!array) point_done(false, point2());
        break;
      case role::list:
        list = point_list();
        list.is_list = array;
        if (!array) list_done(point_list());
        break;
      case role::keyframes:
        f.keyframes_present = true;
        f.keyframes_list = array;
        break;
      default: break;
    }
    // Only these hold values that a key can use; the rest is passed over.
    const bool used =
        is == role::root ? !array : array && (is == role::point || is == role::list || is == role::keyframes);
    if (!array) {
      if (keys.size() <= open.size()) keys.resize(open.size() + 1);
      auto &set = keys[open.size()];
      // One of many buckets is made anew: clear() would empty each bucket.
      if (set.bucket_count() > 64)
        set = {};
      else
        set.clear();
    }
    open.push_back({used ? is : role::passed_over, array, 0});
    return true;
  }
  bool end() {
    mark();
    const role was = open.back().is;
    open.pop_back();
    if (was == role::point) point_done(point.valid(), point.valid() ? point.value() : point2());
    if (was == role::list) list_done(std::move(list));
    return true;
  }

  bool null() override { return scalar(nullptr); }
  bool boolean(bool v) override { return scalar(v); }
  bool number_integer(number_integer_t v) override { return scalar(v); }
  bool number_unsigned(number_unsigned_t v) override { return scalar(v); }
  bool number_float(number_float_t v, const string_t &) override { return scalar(v); }
  // Only a coordinate's text is read; elsewhere a string's checks need only
  // know that it is one.  The radius is numbers alone.
  bool string(string_t &text) override {
    if (open.empty() || open.back().is != role::point || name == "radius" || point.size >= 2)
      return scalar(json::value_t::string);
    mark();
    if (!counted()) return false;
    std::string why;
    if (!parse_decimal(text, point.exact[point.size], why)) return refuse("coordinate " + shown(text) + ": " + why);
    if (!std::isfinite(point.exact[point.size].nearest()))
      return refuse("coordinate " + shown(text) + ": beyond the range of doubles");
    point.add_decimal();
    return true;
  }
  bool binary(binary_t &) override { return scalar(json::value_t::binary); }
  bool start_object(std::size_t) override { return start(false); }
  bool start_array(std::size_t) override { return start(true); }
  bool end_object() override { return end(); }
  bool end_array() override { return end(); }
  bool key(string_t &k) override {
    mark();
    container &in = open.back();
    if (++in.size > longest) return refuse("an object of more than " + std::to_string(longest) + " keys");
    if (!keys[open.size() - 1].insert(k).second)
      return refuse("duplicate key " + shown(k));
    if (in.is == role::root) name = k;
    return true;
  }
  bool parse_error(std::size_t position, const std::string &token, const json::exception &e) override {
    // Position counts the bytes read, the faulty one included; a number
    // out of range is shown where it starts.
    const size_t back = e.id == 406 ? token.size() : 1;
    fault_at = position >= back ? position - back : 0;
    fault = json_fault(e.what());
    return false;
  }
};

bool from_json(found &doc, session &s, std::string &reason) {
  if (!doc.object) {
    reason = "not a session: the JSON text is not an object";
    return false;
  }
  const json &keys = doc.scalars;
  const auto version = keys.find("creasewell");
  if (version == keys.end()) {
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
    const auto v = keys.find(key);
    if (v == keys.end()) continue;
    if (!v->is_boolean()) {
      reason = "key " + quoted(key) + " must be true or false";
      return false;
    }
    (key[0] == 'j' ? r.julia : r.centering) = v->get<bool>();
  }
  for (const char *key : {"center", "radius"}) {
    const auto &v = key[0] == 'c' ? doc.center : doc.radius;
    if (!v.present) continue;
    if (!v.valid) {
      reason = "key " + quoted(key) + " must be two numbers [x, y]";
      return false;
    }
    if (!finite(v.p)) {
      reason = "key " + quoted(key) + " is not finite";
      return false;
    }
    if (key[0] == 'c') {
      r.center = v.p;
    } else if (!radius_valid(v.p)) {
      reason = "key \"radius\" must be two numbers each 0 or at least 1e-300 in magnitude, not both 0";
      return false;
    } else {
      r.radius = v.p;
    }
  }
  for (const char *key : {"points", "undone"}) {
    const point_list &v = key[0] == 'p' ? doc.points : doc.undone;
    if (!v.present) continue;
    reason = list_fault(v, "key " + quoted(key));
    if (!reason.empty()) return false;
  }
  if (doc.points.size + doc.undone.size > MAXCOUNT) {
    reason = "keys \"points\" and \"undone\" hold " + std::to_string(doc.points.size + doc.undone.size) +
             " points together, more than " + std::to_string(MAXCOUNT);
    return false;
  }
  r.points = doc.points.kept;
  r.undone = doc.undone.kept;
  if (doc.keyframes_present) {
    if (!doc.keyframes_list) {
      reason = "key \"keyframes\" must be a list of point lists";
      return false;
    }
    if (!doc.keyframes_fault.empty()) {
      reason = doc.keyframes_fault;
      return false;
    }
    r.keyframes = std::move(doc.keyframes);
  }
  if (const auto v = keys.find("keyframe"); v != keys.end()) {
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
  if (const auto v = keys.find("speed"); v != keys.end()) {
    const double speed = v->is_number() ? v->get<double>() : 0.0;
    if (!v->is_number() || !(speed > 0.0) || !std::isfinite(speed)) {
      reason = "key \"speed\" must be a finite number above 0";
      return false;
    }
    r.speed = speed;
  }
  if (const auto v = keys.find("iterations"); v != keys.end()) {
    // Any whole number in range, however written (4096, 4096.0, 4.096e3):
    // creasewell-render takes any, not only the explorer's powers of 2.
    const double n = v->is_number() ? v->get<double>() : 0.0;
    if (!v->is_number() || !(n >= MIN_ITERATIONS && n <= MAX_ITERATIONS) || n != std::floor(n)) {
      reason = "key \"iterations\" must be a whole number from " + std::to_string(MIN_ITERATIONS) + " to " +
               std::to_string(MAX_ITERATIONS);
      return false;
    }
    r.iterations = int(n);
  }
  s = std::move(r);
  return true;
}

bool parse_json(const std::string &text, session &s, std::string &reason) {
  // nlohmann's parser takes a NUL byte for the end of the text and would
  // pass over anything after it: it is given the text before one, and a
  // NUL it gets to is the file's fault.
  const size_t nul = std::min(text.find('\0'), text.size());
  reader doc(text.data(), text.data() + nul);
  try {
    const bool parsed = json::sax_parse(cursor{text.data(), &doc.input}, cursor{text.data() + nul, &doc.input}, &doc);
    if (const char *at = doc.input.long_token) {
      reason = place(text, size_t(at - text.data())) + ": a " + (doc.input.in_string ? "string" : "number") +
               " longer than " + std::to_string(longest_token >> 20) + " MiB";
      return false;
    }
    if (nul < text.size() && (parsed || doc.fault_at >= nul)) {
      reason = place(text, nul) + ": a NUL byte";
      return false;
    }
    if (!parsed) {
      reason = place(text, doc.fault_at) + ": " + doc.fault;
      return false;
    }
    return from_json(doc.f, s, reason);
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

// The text of one session: the record's values as the reader reads them,
// or, at the first the reader would refuse, why.
struct writer {
  std::string fault;  // the first
  std::string fail(const std::string &why) {
    if (fault.empty()) fault = why;
    return "";
  }

  // Whether the coordinate is its double.  (MPFR compares NaN equal to
  // anything.)
  static bool is_double(double d, const real &exact) {
    return !mpfr_nan_p(exact.v) && mpfr_cmp_d(exact.v, d) == 0;
  }
  // A coordinate is the number of its double where that is the coordinate,
  // otherwise a string of the decimal digits that read back to its bits.
  std::string coordinate(double d, const real *exact) {
    if (!exact) return number(d);
    if (!mpfr_number_p(exact->v) || !std::isfinite(exact->nearest())) return fail("a point is not finite");
    if (grid_bits(exact->bits()) > MAX_BITS)
      return fail("a point is held to more than " + std::to_string(int(MAX_BITS)) + " bits");
    std::string text = decimal(*exact);
    // Only a number this far from 1 (2 to the 300000 or more either way,
    // nearly 10 to the 90000) can have more exponent than the reader takes.
    if (!mpfr_zero_p(exact->v) && std::labs(long(mpfr_get_exp(exact->v))) > 300000) {
      real back;
      std::string why;
      if (!parse_decimal(text, back, why)) return fail("a point too near 0 to be written: " + why);
    }
    return "\"" + text + "\"";
  }
  std::string point(const point2 &p) {
    if (!p.exact) return "[" + number(p.x) + ", " + number(p.y) + "]";
    const real &x = p.exact->x, &y = p.exact->y;
    bool digits_x = !is_double(p.x, x), digits_y = !is_double(p.y, y);
    // A number beside a string is read at the string's precision: one held
    // to another is written in digits, which give its own.
    if (digits_x && !digits_y && y.bits() != grid_bits(x.bits())) digits_y = true;
    if (digits_y && !digits_x && x.bits() != grid_bits(y.bits())) digits_x = true;
    return "[" + (digits_x ? coordinate(p.x, &x) : number(p.x)) + ", " +
           (digits_y ? coordinate(p.y, &y) : number(p.y)) + "]";
  }
  // One point a line: a file that is easy to read and to write by hand.
  std::string list(const points &list, const char *indent) {
    if (list.empty()) return "[]";
    std::string out = "[\n";
    for (size_t k = 0; k < list.size(); ++k)
      out += std::string(indent) + "  " + point(list[k]) + (k + 1 < list.size() ? ",\n" : "\n");
    return out + indent + "]";
  }
};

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
  if (!radius_valid(s.radius)) {
    reason = "the view's radius is out of range (zoomed in too far): each part must be 0 or at least 1e-300 in "
             "magnitude, not both 0";
    return "";
  }
  for (const points *list : {&s.points, &s.undone})
    for (dvec2 p : *list)
      if (!finite(p)) {
        reason = "a point is not finite";
        return "";
      }
  size_t total = 0;
  for (const points &k : s.keyframes) {
    if (k.size() > MAXCOUNT) {
      reason = "a keyframe holds more than " + std::to_string(MAXCOUNT) + " points";
      return "";
    }
    total += k.size();
    for (dvec2 p : k)
      if (!finite(p)) {
        reason = "a keyframe's point is not finite";
        return "";
      }
  }
  if (total > most_keyframe_points) {
    reason = "the keyframes hold " + more_keyframe_points();
    return "";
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
  if (s.iterations < MIN_ITERATIONS || s.iterations > MAX_ITERATIONS) {
    reason = "the iteration limit " + std::to_string(s.iterations) + " is not from " +
             std::to_string(MIN_ITERATIONS) + " to " + std::to_string(MAX_ITERATIONS);
    return "";
  }
  writer w;
  std::string out = "{\n";
  out += "  \"creasewell\": " + std::to_string(SESSION_VERSION) + ",\n";
  out += std::string("  \"julia\": ") + (s.julia ? "true" : "false") + ",\n";
  out += std::string("  \"centering\": ") + (s.centering ? "true" : "false") + ",\n";
  out += "  \"center\": " + w.point(s.center) + ",\n";
  out += "  \"radius\": " + w.point(s.radius) + ",\n";
  out += "  \"points\": " + w.list(s.points, "  ") + ",\n";
  out += "  \"undone\": " + w.list(s.undone, "  ") + ",\n";
  if (s.keyframes.empty()) {
    out += "  \"keyframes\": [],\n";
  } else {
    out += "  \"keyframes\": [\n";
    for (size_t j = 0; j < s.keyframes.size(); ++j)
      out += "    " + w.list(s.keyframes[j], "    ") + (j + 1 < s.keyframes.size() ? ",\n" : "\n");
    out += "  ],\n";
  }
  out += "  \"keyframe\": " + std::to_string(s.keyframe) + ",\n";
  out += "  \"speed\": " + number(s.speed);
  // Left out at its start value, so sessions without it keep their bytes.
  if (s.iterations != MAXITER) out += ",\n  \"iterations\": " + std::to_string(s.iterations);
  out += "\n}\n";
  if (!w.fault.empty()) {
    reason = w.fault;
    return "";
  }
  // Deep points are written with all their digits: a short "1e-400" read
  // is 17 digits written, so a file of such points near the limits reads
  // as a session that writes out larger than any file read.
  if (out.size() > largest_file) {
    reason = "its file would be " + too_large();
    return "";
  }
  return out;
}

bool write_session(const std::string &path, const session &s, std::string &reason) {
  const std::string text = session_text(s, reason);
  return !text.empty() && write_file_atomically(path, text, reason);
}
