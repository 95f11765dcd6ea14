// Session files and point dumps, written and read back without a window:
// every number to the same bits, the file's exact text, keys left out, and
// dumps (also with CR LF, and inside a log of the program's messages); and
// what no session holds (NUL bytes, keys twice, values past the reader's
// limits, files of hostile size), refused with its reason and read in
// little memory.  The program's own refusals are tested through the real
// program (tests/e2e/e2e_session.cpp), faults while saving in
// test_saving.cpp.
#include "support.h"
#include "common/session.h"
#include "golden.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <cfloat>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <limits>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#ifndef _WIN32
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#endif

namespace {

using glm::dvec2;
using points = std::vector<point2>;

uint64_t bits(double v) {
  uint64_t b;
  std::memcpy(&b, &v, sizeof b);
  return b;
}

// Equal bit for bit: 0.0 and -0.0 are told apart.
::testing::AssertionResult same_points(const points &a, const points &b, const std::string &what) {
  if (a.size() != b.size())
    return ::testing::AssertionFailure() << what << ": " << a.size() << " points, not " << b.size();
  for (size_t k = 0; k < a.size(); ++k)
    if (bits(a[k].x) != bits(b[k].x) || bits(a[k].y) != bits(b[k].y))
      return ::testing::AssertionFailure() << what << "[" << k << "]: (" << a[k].x << ", " << a[k].y
                                           << ") is not (" << b[k].x << ", " << b[k].y << ")";
  return ::testing::AssertionSuccess();
}

::testing::AssertionResult same(const session &a, const session &b) {
  if (a.julia != b.julia || a.centering != b.centering)
    return ::testing::AssertionFailure() << "modes differ";
  for (auto r : {same_points({a.center, a.radius}, {b.center, b.radius}, "center, radius"),
                 same_points(a.points, b.points, "points"), same_points(a.undone, b.undone, "undone")})
    if (!r) return r;
  if (a.keyframes.size() != b.keyframes.size())
    return ::testing::AssertionFailure() << a.keyframes.size() << " keyframes, not " << b.keyframes.size();
  for (size_t j = 0; j < a.keyframes.size(); ++j)
    if (auto r = same_points(a.keyframes[j], b.keyframes[j], "keyframe " + std::to_string(j)); !r) return r;
  if (a.keyframe != b.keyframe) return ::testing::AssertionFailure() << "keyframe " << a.keyframe << ", not " << b.keyframe;
  if (bits(a.speed) != bits(b.speed)) return ::testing::AssertionFailure() << "speed " << a.speed << ", not " << b.speed;
  return ::testing::AssertionSuccess();
}

// A fresh explorer's values, written out independently of session.h.
session start_values() {
  session s;
  s.julia = true;
  s.centering = false;
  s.center = dvec2(0.0, 0.0);
  s.radius = dvec2(2.0, 0.0);
  s.points.clear();
  s.undone.clear();
  s.keyframes.clear();
  s.keyframe = 0;
  s.speed = 0.015625;
  return s;
}

TEST(session_file, every_number_reads_back_to_the_same_bits) {
  // Doubles whose shortest text is hard to find or to read back.
  std::vector<double> hard = {
      0.0, -0.0, 0.1, 0.2, 0.3, 0.1 + 0.2, 1.0 / 3, 2.0 / 3, -2.0 / 3, 100.0, 1e15 + 0.3,
      1e21, 1e22, 1e23, 9007199254740992.0, 9007199254740994.0, 123456789012345678.0,
      1e-7, 5e-7, 5e-324, -5e-324, DBL_MIN, std::nextafter(DBL_MIN, 0.0),
      2.2250738585072011e-308, DBL_MAX, -DBL_MAX, std::nextafter(DBL_MAX, 0.0), 3.141592653589793, 2.718281828459045,
      std::nextafter(1.0, 2.0), std::nextafter(1.0, 0.0), 0.015625 * 1.0905077326652577,
      1.7976931348623157e308, 4.35e-3, -0.002777777777777778, 8.41e-21};
  std::mt19937_64 random(1);
  std::uniform_real_distribution<double> plane(-4.0, 4.0);
  std::vector<double> values = hard;
  // Any finite double (random bit patterns), and typical plane points.
  while (values.size() < 100000) {
    double v;
    uint64_t b = random();
    std::memcpy(&v, &b, sizeof v);
    if (std::isfinite(v)) values.push_back(v);
    values.push_back(plane(random));
  }
  size_t next = 0;
  auto take = [&] { return values[next++ % values.size()]; };
  session s;
  s.julia = false;
  s.centering = true;
  s.center = dvec2(take(), take());
  s.radius = dvec2(take(), take());
  for (int k = 0; k < 300; ++k) s.points.emplace_back(take(), take());
  for (int k = 0; k < 212; ++k) s.undone.emplace_back(take(), take());
  while (next < values.size()) {
    s.keyframes.emplace_back();
    for (int k = 0; k < 512 && next < values.size(); ++k) s.keyframes.back().emplace_back(take(), take());
  }
  s.keyframes.emplace_back();  // an empty keyframe too
  s.keyframe = int(s.keyframes.size()) - 2;
  s.speed = 5e-324;

  scratch_folder folder;
  std::string reason;
  ASSERT_TRUE(write_session("numbers.json", s, reason)) << reason;
  session back;
  ASSERT_EQ(read_session("numbers.json", back, reason), SESSION_JSON) << reason;
  EXPECT_TRUE(same(back, s));

  // Another JSON reader finds the same numbers in the file.
  const nlohmann::json doc = nlohmann::json::parse(read_file("numbers.json"));
  size_t checked = 0;
  for (size_t j = 0; j < s.keyframes.size(); ++j)
    for (size_t k = 0; k < s.keyframes[j].size(); ++k, ++checked) {
      ASSERT_EQ(bits(doc["keyframes"][j][k][0].get<double>()), bits(s.keyframes[j][k].x));
      ASSERT_EQ(bits(doc["keyframes"][j][k][1].get<double>()), bits(s.keyframes[j][k].y));
    }
  EXPECT_GT(checked, 40000u);
  EXPECT_EQ(bits(doc["speed"].get<double>()), bits(5e-324));
}

TEST(session_file, is_this_text_with_line_feeds_only) {
  session s;
  s.julia = false;
  s.centering = true;
  s.center = dvec2(-0.75, 0.1);
  s.radius = dvec2(0.5, -0.0);
  s.points = {dvec2(0.25, -0.5), dvec2(2.0, 1e-300)};
  s.undone = {dvec2(1e21, 3.0)};
  s.keyframes = {{dvec2(0.25, -0.5)}, {}};
  s.keyframe = 1;
  s.speed = 0.03125;
  const char expected[] =
      "{\n"
      "  \"creasewell\": 1,\n"
      "  \"julia\": false,\n"
      "  \"centering\": true,\n"
      "  \"center\": [-0.75, 0.1],\n"
      "  \"radius\": [0.5, -0.0],\n"
      "  \"points\": [\n"
      "    [0.25, -0.5],\n"
      "    [2.0, 1e-300]\n"
      "  ],\n"
      "  \"undone\": [\n"
      "    [1e+21, 3.0]\n"
      "  ],\n"
      "  \"keyframes\": [\n"
      "    [\n"
      "      [0.25, -0.5]\n"
      "    ],\n"
      "    []\n"
      "  ],\n"
      "  \"keyframe\": 1,\n"
      "  \"speed\": 0.03125\n"
      "}\n";
  std::string reason;
  EXPECT_EQ(session_text(s, reason), expected);
  // On the disk byte for byte: no CR LF translation anywhere.
  scratch_folder folder;
  ASSERT_TRUE(write_session("s.json", s, reason)) << reason;
  EXPECT_EQ(read_file("s.json"), expected);
  // A start session: empty lists on one line.
  EXPECT_EQ(session_text(session(), reason),
            "{\n  \"creasewell\": 1,\n  \"julia\": true,\n  \"centering\": false,\n"
            "  \"center\": [0.0, 0.0],\n  \"radius\": [2.0, 0.0],\n  \"points\": [],\n"
            "  \"undone\": [],\n  \"keyframes\": [],\n  \"keyframe\": 0,\n  \"speed\": 0.015625\n}\n");
}

struct unwritable_case {
  const char *name;
  void (*change)(session &);
};

TEST(session_file, a_record_that_could_not_be_read_back_is_not_written) {
  const unwritable_case cases[] = {
      {"center", [](session &s) { s.center.x = INFINITY; }},
      {"radius", [](session &s) { s.radius.y = NAN; }},
      {"point", [](session &s) { s.points = {dvec2(0.5, -INFINITY)}; }},
      {"undone", [](session &s) { s.undone = {dvec2(NAN, 0)}; }},
      {"keyframe_point", [](session &s) { s.keyframes = {{}, {dvec2(0, INFINITY)}}; }},
      {"points_and_undone", [](session &s) { s.points.resize(300); s.undone.resize(213); }},
      {"keyframe_size", [](session &s) { s.keyframes = {points(513)}; }},
      {"keyframe_index", [](session &s) { s.keyframes = {{}}; s.keyframe = 1; }},
      {"keyframe_index_without_keyframes", [](session &s) { s.keyframe = -1; }},
      {"speed_zero", [](session &s) { s.speed = 0; }},
      {"speed_infinite", [](session &s) { s.speed = INFINITY; }},
  };
  scratch_folder folder;
  for (const auto &c : cases) {
    session s;
    c.change(s);
    std::string reason;
    EXPECT_EQ(session_text(s, reason), "") << c.name;
    EXPECT_FALSE(reason.empty()) << c.name;
    reason.clear();
    EXPECT_FALSE(write_session("s.json", s, reason)) << c.name;
    EXPECT_FALSE(reason.empty()) << c.name;
    EXPECT_FALSE(std::filesystem::exists("s.json")) << c.name;
  }
  EXPECT_EQ(folder.empty(), 0);  // no temporary file either
}

struct text_case {
  const char *name;
  std::string text;
  session_format format;
  session expected;
};
void PrintTo(const text_case &c, std::ostream *out) { *out << c.name; }

session with(void (*change)(session &)) {
  session s = start_values();
  change(s);
  return s;
}

const dvec2 A(0.25, -1.5), B(-2.0 / 3.0, 0.0), C(0.1, 3.0), D(-0.44140625, 0.5625);

std::string repeat(const std::string &s, size_t n) {
  std::string out;
  out.reserve(s.size() * n);
  for (size_t i = 0; i < n; ++i) out += s;
  return out;
}
// `n` copies of `item`, comma separated.
std::string list_of(const std::string &item, size_t n) {
  return n == 0 ? "" : repeat(item + ", ", n - 1) + item;
}
// An object of the keys k0, k1... with the value 0, without its braces.
std::string keys(size_t n) {
  std::string out;
  for (size_t k = 0; k < n; ++k) out += (k ? ", \"k" : "\"k") + std::to_string(k) + "\": 0";
  return out;
}
std::string nested(size_t depth) { return std::string(depth, '[') + std::string(depth, ']'); }
std::string session_with(const std::string &keys) { return "{\"creasewell\": 1, " + keys + "}"; }

const text_case text_cases[] = {
    {"version_alone", "{\"creasewell\": 1}", SESSION_JSON, start_values()},
    {"points_alone", "{\"creasewell\": 1, \"points\": [[0.5, 0.5], [-1, 0.25]]}", SESSION_JSON,
     with([](session &s) { s.points = {dvec2(0.5, 0.5), dvec2(-1, 0.25)}; })},
    {"keyframes_alone_and_keys_unknown_here",
     "{\"creasewell\": 1, \"note\": \"later\", \"keyframes\": [[[0.1, 0.2]], [[0.3, 0.4], [0.5, 0.6]]],"
     " \"keyframe\": 1, \"more\": {\"nested\": [1, [2, 3]], \"flag\": null}}",
     SESSION_JSON, with([](session &s) {
       s.keyframes = {{dvec2(0.1, 0.2)}, {dvec2(0.3, 0.4), dvec2(0.5, 0.6)}};
       s.keyframe = 1;
     })},
    {"byte_order_mark_whole_numbers_and_version_1_0",
     "\xEF\xBB\xBF \r\n{\"creasewell\": 1.0, \"center\": [1, -2], \"radius\": [0, 1e-3], \"speed\": 3}",
     SESSION_JSON, with([](session &s) {
       s.center = dvec2(1, -2);
       s.radius = dvec2(0, 0.001);
       s.speed = 3;
     })},
    {"undone_alone", "{\"creasewell\": 1, \"undone\": [[1, 2]], \"julia\": false, \"centering\": true}",
     SESSION_JSON, with([](session &s) {
       s.undone = {dvec2(1, 2)};
       s.julia = false;
       s.centering = true;
     })},
    // Dumps are newest first: keyframes and points oldest first, the last
    // block current.
    {"dump",
     "----\n0.250000000000000000\t-1.500000000000000000\n"
     "----\n-0.666666666666666630\t0.000000000000000000\n0.100000000000000006\t3.000000000000000000\n"
     "0.250000000000000000\t-1.500000000000000000\n",
     SESSION_DUMP, with([](session &s) {
       s.keyframes = {{A}, {A, C, B}};
       s.points = {A, C, B};
       s.keyframe = 1;
     })},
    {"dump_with_cr_lf_and_no_last_line_end",
     "----\r\n0.250000000000000000\t-1.500000000000000000\r\n"
     "----\r\n-0.666666666666666630\t0.000000000000000000\r\n0.100000000000000006\t3.000000000000000000\r\n"
     "0.250000000000000000\t-1.500000000000000000",
     SESSION_DUMP, with([](session &s) {
       s.keyframes = {{A}, {A, C, B}};
       s.points = {A, C, B};
       s.keyframe = 1;
     })},
    {"dump_of_no_points", "----\n", SESSION_DUMP, with([](session &s) { s.keyframes = {{}}; })},
    {"dumps_ending_with_an_empty_one", "\n----\n0.25\t-1.5\n\n----\n  \n----\r\n", SESSION_DUMP,
     with([](session &s) { s.keyframes = {{A}, {}, {}}; s.keyframe = 2; })},
    // A saved log: the help text, image and session messages between dumps.
    {"log_of_the_program",
     "creasewell 0.3.1 2017-11-10\nkeyboard controls for navigation:\n\tESC, Q\tquit\n"
     "keyboard controls for animation:\n\tSPACE\tadd keyframe\nmouse controls:\n"
     "\tW\t(with SHIFT) save session (in JSON format)\n"
     "----\n0.250000000000000000\t-1.500000000000000000\n"
     "saving image 'creasewell_5a05e780_000000.ppm'\n"
     "cannot write image 'creasewell_5a05e780_000001.ppm': No space left on device\n"
     "saving session 'creasewell_5a05e780.json'\n"
     "cannot write session 'creasewell_5a05e780.json': Read-only file system\n"
     "----\n-0.441406250000000000\t0.562500000000000000\n0.250000000000000000\t-1.500000000000000000\n",
     SESSION_DUMP, with([](session &s) {
       s.keyframes = {{A}, {A, D}};
       s.points = {A, D};
       s.keyframe = 1;
     })},
    // H pressed between two dumps: every line of the help text, as it is now.
    {"log_with_the_whole_help_text",
     std::string("----\n0.250000000000000000\t-1.500000000000000000\n") + help_golden + "----\n",
     SESSION_DUMP, with([](session &s) {
       s.keyframes = {{A}, {}};
       s.keyframe = 1;
     })},
    {"dump_with_byte_order_mark", "\xEF\xBB\xBF----\n0.250000000000000000\t-1.500000000000000000\n", SESSION_DUMP,
     with([](session &s) {
       s.keyframes = {{A}};
       s.points = {A};
     })},
    // The largest of what the reader takes, under a key unknown here: 64
    // deep in all, a list and an object of 8192, a string of 1 MiB.
    {"at_the_limits", session_with("\"later\": [" + nested(62) + ", [" + list_of("0", 8192) + "], {" + keys(8192) +
                                   "}, \"" + std::string(size_t(1) << 20, 'a') + "\"]"),
     SESSION_JSON, start_values()},
    {"dump_of_8192_dumps", repeat("----\n", 8192), SESSION_DUMP, with([](session &s) {
       s.keyframes.resize(8192);
       s.keyframe = 8191;
     })},
};

class texts : public ::testing::TestWithParam<text_case> {};

TEST_P(texts, read_as_this_session) {
  const text_case &c = GetParam();
  session s;
  s.points = {dvec2(9, 9)};  // all of it replaced
  std::string reason;
  EXPECT_EQ(parse_session(c.text, s, reason), c.format) << reason;
  EXPECT_TRUE(same(s, c.expected));
}

INSTANTIATE_TEST_SUITE_P(table, texts, ::testing::ValuesIn(text_cases),
                         [](const ::testing::TestParamInfo<text_case> &i) { return std::string(i.param.name); });

TEST(session_file, a_file_refused_leaves_the_record_as_it_was) {
  session s;
  s.points = {A, B};
  s.keyframes = {{C}};
  const session before = s;
  std::string reason;
  EXPECT_EQ(parse_session("{\"creasewell\": 1, \"points\": [[1, 2]], \"speed\": 0}", s, reason), SESSION_NONE);
  EXPECT_EQ(reason, "key \"speed\" must be a finite number above 0");
  EXPECT_EQ(parse_session("----\n0.5\t0.5\nnot a point\n", s, reason), SESSION_NONE);
  EXPECT_EQ(reason, "line 3, column 1: neither \"----\" nor a point \"x<TAB>y\"");
  EXPECT_TRUE(same(s, before));
}

// --- What no session holds --------------------------------------------

struct refused_case {
  const char *name;
  std::string text;
  std::string reason;
};
void PrintTo(const refused_case &c, std::ostream *out) { *out << c.name; }

const std::string nul(1, '\0');

// Faults of the text, each with its place; a few limits that could be met
// by a file of hostile size are met here by small ones (8192 values).
const refused_case refused_cases[] = {
    {"nul_after_the_session", "{\"creasewell\": 1}" + nul + "anything", "line 1, column 18: a NUL byte"},
    {"nul_in_a_string", "{\"creasewell\": 1, \"note\": \"a" + nul + "b\"}", "line 1, column 29: a NUL byte"},
    {"nul_in_a_dump", "----\n0.5\t0.5\n0.25" + nul + "\t1\n", "line 3, column 5: a NUL byte"},
    {"text_after_the_session", "{\"creasewell\": 1}\n{\"creasewell\": 1}",
     "line 2, column 1: syntax error while parsing value - unexpected '{'; expected end of input"},
    {"duplicate_key", "{\"creasewell\": 1, \"julia\": true, \"julia\": false}",
     "line 1, column 34: duplicate key \"julia\""},
    {"duplicate_key_nested", "{\"creasewell\": 1, \"more\": [{\"a\": 1}, {\"a\": 1, \"b\": {\"c\": 0,\n \"c\": 1}}]}",
     "line 2, column 2: duplicate key \"c\""},
    {"duplicate_key_escaped", "{\"creasewell\": 1, \"\\u0063reasewell\": 2}",
     "line 1, column 19: duplicate key \"creasewell\""},
    {"nested_65_deep", session_with("\"later\": " + nested(64)), "line 1, column 91: nested more than 64 deep"},
    {"nested_65_deep_in_the_keyframes", session_with("\"keyframes\": [[[[" + nested(60) + "]]]]"),
     "line 1, column 95: nested more than 64 deep"},
    // Up to the limit a list of points is counted to the end.
    {"list_of_8192_points", session_with("\"points\": [" + list_of("[0, 0]", 8192) + "]"),
     "keys \"points\" and \"undone\" hold 8192 points together, more than 512"},
    {"list_of_8193_points", session_with("\"points\": [" + list_of("[0, 0]", 8193) + "]"),
     "line 1, column 65566: a list of more than 8192 values"},
    {"object_of_8193_keys", session_with(keys(8192)), "line 1, column 97201: an object of more than 8192 keys"},
    {"string_longer_than_1_mib", session_with("\"note\": \"" + std::string((size_t(1) << 20) + 1, 'a') + "\""),
     "line 1, column 27: a string longer than 1 MiB"},
    {"number_longer_than_1_mib", session_with("\"center\": [0." + std::string(size_t(1) << 20, '0') + "1, 0]"),
     "line 1, column 30: a number longer than 1 MiB"},
    {"dump_of_8193_dumps", repeat("----\n", 8193),
     "line 8193: more than 8192 dumps, more keyframes than a session holds"},
    // One byte order mark opens either form, and is a column of line 1.
    {"dump_with_byte_order_mark_damaged", "\xEF\xBB\xBF----\n0.5 0.5\n",
     "line 2, column 4: neither \"----\" nor a point \"x<TAB>y\""},
    {"dump_with_two_byte_order_marks", "\xEF\xBB\xBF\xEF\xBB\xBF----\n----\n",
     "line 1, column 4: neither \"----\" nor a point \"x<TAB>y\""},
    {"json_with_byte_order_mark_damaged", "\xEF\xBB\xBF{\"creasewell\": 1,}",
     "line 1, column 21: syntax error while parsing object key - unexpected '}'; expected string literal"},
};

class refused : public ::testing::TestWithParam<refused_case> {};

// In memory and from a file, the same reason; the record stays as it was.
TEST_P(refused, with_this_reason) {
  const refused_case &c = GetParam();
  session s;
  s.points = {A};
  const session before = s;
  std::string reason;
  EXPECT_EQ(parse_session(c.text, s, reason), SESSION_NONE);
  EXPECT_EQ(reason, c.reason);
  scratch_folder folder;
  std::ofstream("file", std::ios::binary) << c.text;
  reason.clear();
  EXPECT_EQ(read_session("file", s, reason), SESSION_NONE);
  EXPECT_EQ(reason, c.reason);
  EXPECT_TRUE(same(s, before));
}

INSTANTIATE_TEST_SUITE_P(table, refused, ::testing::ValuesIn(refused_cases),
                         [](const ::testing::TestParamInfo<refused_case> &i) { return std::string(i.param.name); });

// Read up to 64 MiB and one byte more, and no further: a file of exactly
// 64 MiB is read, a longer one is refused, as is a device without end.
TEST(session_file, of_64_mib_at_most) {
  const size_t limit = size_t(64) << 20;
  const std::string version = "{\"creasewell\": 1}";
  std::string text = version + std::string(limit - version.size(), '\n');
  scratch_folder folder;
  std::ofstream("64.json", std::ios::binary) << text;
  session s;
  std::string reason;
  EXPECT_EQ(read_session("64.json", s, reason), SESSION_JSON) << reason;
  text += '\n';
  std::ofstream("65.json", std::ios::binary) << text;
  for (const char *path : {"65.json"
#ifndef _WIN32
                           , "/dev/zero"
#endif
       }) {
    reason.clear();
    EXPECT_EQ(read_session(path, s, reason), SESSION_NONE) << path;
    EXPECT_EQ(reason, "larger than 64 MiB, too large for a session") << path;
  }
  reason.clear();
  EXPECT_EQ(parse_session(text, s, reason), SESSION_NONE);
  EXPECT_EQ(reason, "larger than 64 MiB, too large for a session");
}

#ifndef _WIN32
// What read_session made of a file in a child process: the format, the
// reason, and how much the child's peak resident memory grew meanwhile.  A
// child of its own starts from the test's memory as it is, not from its
// peak so far.
struct child_reading {
  int format = -1;
  std::string reason;
  long growth_kib = -1;
};

child_reading read_in_a_child(const std::string &path) {
  int pipe_ends[2];
  if (pipe(pipe_ends) != 0) return {};
  const pid_t child = fork();
  if (child == 0) {
    close(pipe_ends[0]);
    rusage before, after;
    getrusage(RUSAGE_SELF, &before);
    std::string reason;
    int format;
    {
      session s;
      format = read_session(path, s, reason);
      getrusage(RUSAGE_SELF, &after);
    }
    const std::string report = std::to_string(format) + " " + std::to_string(after.ru_maxrss - before.ru_maxrss) +
                               " " + reason;
    const bool written = write(pipe_ends[1], report.data(), report.size()) == ssize_t(report.size());
    _exit(written ? 0 : 1);
  }
  close(pipe_ends[1]);
  std::string report;
  char buffer[4096];
  for (ssize_t n; (n = read(pipe_ends[0], buffer, sizeof buffer)) > 0;) report.append(buffer, size_t(n));
  close(pipe_ends[0]);
  int status = 0;
  if (child < 0 || waitpid(child, &status, 0) != child || !WIFEXITED(status) || WEXITSTATUS(status) != 0) return {};
  child_reading r;
  std::istringstream in(report);
  in >> r.format >> r.growth_kib;
  in.get();
  std::getline(in, r.reason);
  return r;
}

struct large_case {
  const char *name;
  std::string (*text)();
  session_format format;
  std::string reason;
};
void PrintTo(const large_case &c, std::ostream *out) { *out << c.name; }

const size_t MiB = size_t(1) << 20;

// Files of up to 64 MiB of what costs a reader the most memory a byte:
// values in great number, lists of points, long strings and whitespace.
const large_case large_cases[] = {
    {"empty_lists_under_a_key_unknown_here",
     [] { return session_with("\"later\": [" + list_of("[]", 60 * MiB / 4) + "]"); }, SESSION_NONE,
     "line 1, column 32797: a list of more than 8192 values"},
    {"empty_lists_under_a_key_unknown_here_in_lists_of_8192",
     [] { return session_with("\"later\": [" + list_of("[" + list_of("[]", 8192) + "]", 60 * MiB / 32770) + "]"); },
     SESSION_JSON, ""},
    {"numbers_under_a_key_unknown_here_in_lists_of_8192",
     [] { return session_with("\"later\": [" + list_of("[" + list_of("0", 8192) + "]", 60 * MiB / 24578) + "]"); },
     SESSION_JSON, ""},
    {"objects_under_a_key_unknown_here",
     [] { return session_with("\"later\": [" + list_of("{" + keys(8192) + "}", 60 * MiB / 97000) + "]"); },
     SESSION_JSON, ""},
    {"five_million_points", [] { return session_with("\"points\": [" + list_of("[0.5, -0.5]", 5000000) + "]"); },
     SESSION_NONE, "line 1, column 106526: a list of more than 8192 values"},
    {"8192_keyframes_of_512_points",
     [] { return session_with("\"keyframes\": [" + list_of("[" + list_of("[0, 0]", 512) + "]", 8192) + "]"); },
     SESSION_JSON, ""},
    {"dump_of_8192_dumps_of_512_points", [] { return repeat("----\n" + repeat("0\t0\n", 512), 8192); },
     SESSION_DUMP, ""},
    {"64_mib_of_space", [] { return "{\"creasewell\": 1" + std::string(64 * MiB - 18, ' ') + "}"; }, SESSION_JSON, ""},
    {"a_string_of_63_mib", [] { return session_with("\"note\": \"" + std::string(63 * MiB, 'a') + "\""); },
     SESSION_NONE, "line 1, column 27: a string longer than 1 MiB"},
};

class memory : public ::testing::TestWithParam<large_case> {};

// Whatever a file under the limit holds, reading it takes less than
// 256 MB beside the program.  (Run as a test of its own, see
// CMakeLists.txt.)
TEST_P(memory, of_reading_a_large_file_stays_small) {
  const large_case &c = GetParam();
  scratch_folder folder;
  std::ofstream("large", std::ios::binary) << c.text();
  const child_reading r = read_in_a_child("large");
  EXPECT_EQ(r.format, c.format) << r.reason;
  EXPECT_EQ(r.reason, c.reason);
  EXPECT_GE(r.growth_kib, 0);
  EXPECT_LT(r.growth_kib, 256000000 / 1024) << "KiB";
}

INSTANTIATE_TEST_SUITE_P(table, memory, ::testing::ValuesIn(large_cases),
                         [](const ::testing::TestParamInfo<large_case> &i) { return std::string(i.param.name); });
#endif

// The example files, which also seed the fuzzing of the reader: bad-* are
// refused, the others read.
TEST(session_file, the_example_files) {
  int files = 0;
  for (const auto &entry : std::filesystem::directory_iterator(CREASEWELL_SESSIONS)) {
    const std::string name = entry.path().filename().string();
    session s;
    std::string reason;
    const session_format format = read_session(entry.path().string(), s, reason);
    if (name.compare(0, 4, "bad-") == 0)
      EXPECT_EQ(format, SESSION_NONE) << name;
    else
      EXPECT_NE(format, SESSION_NONE) << name << ": " << reason;
    ++files;
  }
  EXPECT_GE(files, 10);

  session full, expected = start_values();
  std::string reason;
  ASSERT_EQ(read_session(CREASEWELL_SESSIONS "/full.json", full, reason), SESSION_JSON) << reason;
  expected.julia = false;
  expected.centering = true;
  expected.center = dvec2(-0.75, 0.1);
  expected.radius = dvec2(0.5, 0.0);
  expected.points = {dvec2(0.25, -0.5), dvec2(-1.125, 0.375)};
  expected.undone = {dvec2(0.3, 0.3)};
  expected.keyframes = {{dvec2(0.25, -0.5)}, {dvec2(0.25, -0.5), dvec2(-1.125, 0.375)}, {}};
  expected.keyframe = 1;
  expected.speed = 0.25;
  EXPECT_TRUE(same(full, expected));

  session lf, crlf;
  ASSERT_EQ(read_session(CREASEWELL_SESSIONS "/dump.txt", lf, reason), SESSION_DUMP) << reason;
  ASSERT_EQ(read_session(CREASEWELL_SESSIONS "/dump-crlf.txt", crlf, reason), SESSION_DUMP) << reason;
  EXPECT_NE(read_file(CREASEWELL_SESSIONS "/dump.txt"), read_file(CREASEWELL_SESSIONS "/dump-crlf.txt"));
  EXPECT_TRUE(same(lf, crlf));
  EXPECT_EQ(lf.keyframes.size(), 2u);
}

}  // namespace
