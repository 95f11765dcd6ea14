// The session file written: its text, and the file replaced whole.
#include "session_impl.h"

#include <cmath>
#include <cstdlib>

using json = nlohmann::json;
using points = std::vector<point2>;
using namespace session_impl;

namespace {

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

std::string session_text(const session &s, std::string &reason) {
  if (!writable(s, reason)) return "";
  writer w;
  std::string out = "{\n";
  out += "  \"creasewell\": " + std::to_string(SESSION_VERSION) + ",\n";
  out += std::string("  \"julia\": ") + (s.view.julia ? "true" : "false") + ",\n";
  out += std::string("  \"centering\": ") + (s.view.centering ? "true" : "false") + ",\n";
  out += "  \"center\": " + w.point(s.view.center) + ",\n";
  out += "  \"radius\": " + w.point(s.view.radius) + ",\n";
  out += "  \"points\": " + w.list({s.view.points.rbegin(), s.view.points.rend()}, "  ") + ",\n";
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
  if (s.view.iterations != MAXITER) out += ",\n  \"iterations\": " + std::to_string(s.view.iterations);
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
