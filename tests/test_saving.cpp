// Sessions of the explorer through its real callbacks: a state built with
// clicks and keys, saved with SHIFT+W and opened in a fresh state, comes back
// bit for bit and draws the same picture; D's dump opens as the same points;
// where SHIFT+W saves; and saves that fail, which leave the earlier file as
// it was and nothing else behind.
#include "fixture.h"
#include "common/inflections.h"
#include "explorer/input.h"
#include "explorer/saving.h"
#include "support.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iostream>
#include <iterator>
#include <random>
#include <string>

#ifndef _WIN32
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace {

uint64_t bits(double v) {
  uint64_t b;
  std::memcpy(&b, &v, sizeof b);
  return b;
}

bool same(dvec2 a, dvec2 b) { return bits(a.x) == bits(b.x) && bits(a.y) == bits(b.y); }

bool same(const std::vector<point2> &a, const std::vector<point2> &b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](dvec2 p, dvec2 q) { return same(p, q); });
}

GLFWwindow *window() { return test_window(); }

void press(int key, int mods = 0) { keycb(window(), key, 0, GLFW_PRESS, mods); }

void click(double x, double y, int button) {
  take_focus();
  glfwSetCursorPos(window(), x, y);
  double cx = -1, cy = -1;
  glfwGetCursorPos(window(), &cx, &cy);
  ASSERT_EQ(cx, x);
  ASSERT_EQ(cy, y);
  buttoncb(window(), button, GLFW_PRESS, 0);
  buttoncb(window(), button, GLFW_RELEASE, 0);
}

// SHIFT+W; what it printed.
std::string save() {
  testing::internal::CaptureStderr();
  press(GLFW_KEY_W, GLFW_MOD_SHIFT);
  return testing::internal::GetCapturedStderr();
}

// Every field of S that a session holds or that opening one sets, equal bit
// for bit.
::testing::AssertionResult same_state(const state &a, const state &b) {
  auto fail = [](const char *what) { return ::testing::AssertionFailure() << what << " differs"; };
  if (a.centering != b.centering) return fail("centering");
  if (!same(a.center, b.center)) return fail("center");
  if (!same(a.radius, b.radius)) return fail("radius");
  if (!same(a.aspect, b.aspect)) return fail("aspect");
  if (a.julia != b.julia) return fail("julia");
  if (a.count != b.count) return fail("count");
  if (a.max_count != b.max_count) return fail("max_count");
  for (int k = 0; k < MAXCOUNT; ++k)
    if (!same(a.inflection[k], b.inflection[k]))
      return ::testing::AssertionFailure() << "inflection[" << k << "] differs";
  if (a.keyframes.size() != b.keyframes.size()) return fail("the number of keyframes");
  for (size_t j = 0; j < a.keyframes.size(); ++j)
    if (!same(a.keyframes[j], b.keyframes[j])) return ::testing::AssertionFailure() << "keyframe " << j << " differs";
  if (a.keyframe != b.keyframe) return fail("keyframe");
  if (bits(a.speed) != bits(b.speed)) return fail("speed");
  if (a.playing != b.playing || a.recording != b.recording) return fail("playback");
  return ::testing::AssertionSuccess();
}

class saving : public gl_test {};

TEST_F(saving, a_session_built_with_the_callbacks_opens_bit_for_bit) {
  scratch_folder folder;
  // Three keyframes: three points, two, none.
  click(100, 200, GLFW_MOUSE_BUTTON_LEFT);
  click(700, 333, GLFW_MOUSE_BUTTON_LEFT);
  click(1100, 650, GLFW_MOUSE_BUTTON_LEFT);
  press(GLFW_KEY_SPACE);
  press(GLFW_KEY_MINUS);
  press(GLFW_KEY_SPACE);
  press(GLFW_KEY_0);
  press(GLFW_KEY_SPACE);
  // Two points back, a new third one in the slot of the old, two undone.
  press(GLFW_KEY_EQUAL);
  press(GLFW_KEY_EQUAL);
  click(421, 97, GLFW_MOUSE_BUTTON_LEFT);
  press(GLFW_KEY_MINUS);
  press(GLFW_KEY_MINUS);
  // Keyframe 1 loaded: two points, one left for redo.
  press(GLFW_KEY_LEFT);
  // The view, the modes, the speed.
  press(GLFW_KEY_UP);
  press(GLFW_KEY_DOWN, GLFW_MOD_SHIFT);
  take_focus();
  glfwSetCursorPos(window(), 900, 140);
  scrollcb(window(), 0, 1.75);
  click(300, 500, GLFW_MOUSE_BUTTON_MIDDLE);
  press(GLFW_KEY_M);
  press(GLFW_KEY_C);
  for (int i = 0; i < 3; ++i) press(GLFW_KEY_RIGHT_BRACKET);
  press(GLFW_KEY_LEFT_BRACKET, GLFW_MOD_SHIFT);
  ASSERT_EQ(S.count, 2);
  ASSERT_EQ(S.max_count, 3);
  ASSERT_EQ(S.keyframes.size(), 3u);
  ASSERT_EQ(S.keyframe, 1);

  const state saved = S;
  const std::vector<unsigned char> picture = draw_and_read();
  char name[64];
  std::snprintf(name, sizeof name, "creasewell_%08x.json", S.stamp);
  EXPECT_EQ(save(), "saving session '" + std::string(name) + "'\n");

  fresh_state();
  ASSERT_NE(draw_and_read(), picture) << "the fresh state draws the same picture";
  session opened;
  std::string reason;
  ASSERT_EQ(read_session(name, opened, reason), SESSION_JSON) << reason;
  uploads().clear();
  apply_session(opened);
  upload_state();
  EXPECT_TRUE(same_state(S, saved));
  // Every uniform went up, in start-up order, and the GL holds the values.
  std::vector<upload> expected = {
      up("centering", {1}), up("center", {saved.center.x, saved.center.y}),
      up("radius", {saved.radius.x, saved.radius.y}), up("aspect", {saved.aspect.x, saved.aspect.y}),
      up("julia", {0})};
  for (const upload &u : inflection_uploads({saved.inflection[510], saved.inflection[511]})) expected.push_back(u);
  EXPECT_EQ(uploads(), expected);
  EXPECT_EQ(uniform_doubles("center", 2), (std::vector<double>{saved.center.x, saved.center.y}));
  EXPECT_EQ(uniform_doubles("radius", 2), (std::vector<double>{saved.radius.x, saved.radius.y}));
  EXPECT_EQ(uniform_doubles("inflection[0]", 2), (std::vector<double>{saved.inflection[510].x, saved.inflection[510].y}));
  EXPECT_EQ(uniform_int("count"), 2);
  EXPECT_EQ(uniform_int("julia"), 0);
  EXPECT_EQ(uniform_int("centering"), 1);
  EXPECT_TRUE(draw_and_read() == picture) << "the opened session draws another picture";
  // Redo brings back the point that was undone when it was saved.
  press(GLFW_KEY_EQUAL);
  EXPECT_EQ(S.count, 3);
  EXPECT_TRUE(same(S.inflection[509], saved.inflection[509]));
  EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));
}

TEST_F(saving, the_points_that_d_prints_open_as_the_same_points) {
  // Clicks anywhere in views from the home view down to a radius of 1e-6.
  std::mt19937 random(7);
  std::uniform_real_distribution<double> pixel(0.0, 1.0), zoom(-6.0, 0.3);
  for (int k = 0; k < MAXCOUNT; ++k) {
    const double r = std::pow(10.0, zoom(random));
    const double tx = ((std::floor(pixel(random) * 1280) + 0.5) / 1280 - 0.5) * 2 * (1280.0 / 720);
    const double ty = (0.5 - (std::floor(pixel(random) * 720) + 0.5) / 720) * 2;
    add_point(dvec2(tx * r, ty * r));
  }
  testing::internal::CaptureStderr();
  press(GLFW_KEY_D);
  const std::string dump = testing::internal::GetCapturedStderr();
  session opened;
  std::string reason;
  ASSERT_EQ(parse_session(dump, opened, reason), SESSION_DUMP) << reason;
  ASSERT_EQ(opened.view.points.size(), size_t(MAXCOUNT));
  ASSERT_EQ(opened.keyframes.size(), 1u);
  // The keyframe is oldest first, the view newest first.
  EXPECT_TRUE(same(opened.keyframes[0], {opened.view.points.rbegin(), opened.view.points.rend()}));
  // Eighteen decimals are at least 17 significant digits, enough for every
  // double, from 0.01 up; below that a coordinate is only as close as the
  // dump's last decimal.
  int inexact = 0, small = 0;
  for (int k = 0; k < MAXCOUNT; ++k) {
    const dvec2 p = S.inflection[MAXCOUNT - 1 - k], q = opened.view.points[size_t(MAXCOUNT - 1 - k)];
    for (auto [v, w] : {std::pair{p.x, q.x}, {p.y, q.y}}) {
      if (std::fabs(v) >= 0.01 || v == 0) {
        EXPECT_EQ(bits(w), bits(v)) << k;
      } else {
        ++small;
        EXPECT_LE(std::fabs(w - v), 1e-18) << k;
        inexact += bits(w) != bits(v);
      }
    }
  }
  std::cout << "[ info     ] " << small << " of " << 2 * MAXCOUNT
            << " coordinates below 0.01 in size, " << inexact << " of them read back to other bits\n";
}

TEST_F(saving, shift_w_names_the_file_at_the_first_save_and_keeps_the_name) {
  scratch_folder folder;
  S.stamp = 0x5a05e780;
  add_point(dvec2(0.5, -0.25));
  EXPECT_EQ(save(), "saving session 'creasewell_5a05e780.json'\n");
  S.stamp = 0x5a05e781;  // as a recording would
  add_point(dvec2(1.0, 2.0));
  EXPECT_EQ(save(), "saving session 'creasewell_5a05e780.json'\n");
  session back;
  std::string reason;
  ASSERT_EQ(read_session("creasewell_5a05e780.json", back, reason), SESSION_JSON) << reason;
  EXPECT_TRUE(same(back.view.points, {dvec2(1.0, 2.0), dvec2(0.5, -0.25)}));
  EXPECT_EQ(folder.empty(), 1);

  // A session opened from a file goes back to it.
  set_session_file("mine.json");
  EXPECT_EQ(save(), "saving session 'mine.json'\n");
  ASSERT_EQ(read_session("mine.json", back, reason), SESSION_JSON) << reason;
  EXPECT_EQ(back.view.points.size(), 2u);
}

// 400 SHIFT+DOWNs stop at the largest radius: a click there still adds a
// finite point, D prints numbers its reader takes back, and the session,
// with the point in a keyframe, saves and reads back bit for bit.
TEST_F(saving, zoomed_out_as_far_as_the_doubles_go_a_click_adds_a_point_that_saves) {
  scratch_folder folder;
  set_session_file("s.json");
  testing::internal::CaptureStderr();
  for (int i = 0; i < 400; ++i) press(GLFW_KEY_DOWN, GLFW_MOD_SHIFT);
  EXPECT_EQ(testing::internal::GetCapturedStderr(),
            "creasewell: cannot zoom out further (the view would pass the largest double)\n");
  ASSERT_TRUE(std::isfinite(S.radius.x));
  EXPECT_TRUE(std::isinf(S.radius.x * 10));
  for (auto [x, y] : {std::pair{0.0, 0.0}, {1279.0, 719.0}, {640.0, 360.0}}) click(x, y, GLFW_MOUSE_BUTTON_LEFT);
  ASSERT_EQ(S.count, 3);
  press(GLFW_KEY_SPACE);
  testing::internal::CaptureStderr();
  press(GLFW_KEY_D);
  const std::string dump = testing::internal::GetCapturedStderr();
  EXPECT_EQ(dump.find("inf"), std::string::npos) << dump;
  session opened;
  std::string reason;
  ASSERT_EQ(parse_session(dump, opened, reason), SESSION_DUMP) << reason;
  ASSERT_EQ(opened.view.points.size(), 3u);
  // Eighteen decimals hold every double this large exactly.
  const point2 *newest = newest_first(S.inflection, S.count);
  for (int k = 0; k < 3; ++k) EXPECT_TRUE(same(opened.view.points[size_t(k)], newest[k])) << k;

  const state saved = S;
  ASSERT_EQ(save(), "saving session 's.json'\n");
  fresh_state();
  ASSERT_EQ(read_session("s.json", opened, reason), SESSION_JSON) << reason;
  apply_session(opened);
  EXPECT_TRUE(same_state(S, saved));
}

// A view no longer finite, as no key makes one now, is still refused by the
// writer with its reason.
TEST_F(saving, a_view_beyond_the_doubles_is_not_saved) {
  scratch_folder folder;
  set_session_file("s.json");
  S.radius = dvec2(INFINITY, 0);
  EXPECT_EQ(save(), "saving session 's.json'\n"
                    "cannot write session 's.json': the view is no longer finite (zoomed out too far)\n");
  EXPECT_EQ(folder.empty(), 0);
}

TEST_F(saving, a_folder_that_does_not_exist) {
  scratch_folder folder;
  set_session_file("no/such/folder/s.json");
  EXPECT_EQ(save(), "saving session 'no/such/folder/s.json'\n"
                    "cannot write session 'no/such/folder/s.json': No such file or directory\n");
  EXPECT_EQ(folder.empty(), 0);
}

#ifndef _WIN32
// Opened through a link, as from a folder of links to sessions kept
// elsewhere: SHIFT+W replaces the file the link points to, which keeps its
// permissions, and the link stays.
TEST_F(saving, a_session_opened_through_a_link_is_saved_where_the_link_points) {
  scratch_folder folder;
  ASSERT_TRUE(std::filesystem::create_directory("kept"));
  set_session_file("kept/s.json");
  add_point(dvec2(0.5, -0.25));
  ASSERT_EQ(save(), "saving session 'kept/s.json'\n");
  ASSERT_EQ(chmod("kept/s.json", 0600), 0);
  ASSERT_EQ(symlink("kept/s.json", "link.json"), 0);

  fresh_state();
  char program[] = "creasewell", name[] = "link.json";
  char *argv[] = {program, name, nullptr};
  open_session_argument(2, argv);
  init_view();
  ASSERT_EQ(S.count, 1);
  add_point(dvec2(1.0, 2.0));
  EXPECT_EQ(save(), "saving session 'link.json'\n");

  char link[64] = "";
  EXPECT_EQ(readlink("link.json", link, sizeof link - 1), ssize_t(std::strlen("kept/s.json")));
  EXPECT_STREQ(link, "kept/s.json");
  session back;
  std::string reason;
  ASSERT_EQ(read_session("kept/s.json", back, reason), SESSION_JSON) << reason;
  EXPECT_TRUE(same(back.view.points, {dvec2(1.0, 2.0), dvec2(0.5, -0.25)}));
  struct stat status {};
  ASSERT_EQ(stat("kept/s.json", &status), 0);
  EXPECT_EQ(status.st_mode & 07777, 0600u);
  // No temporary file beside the link or beside the session.
  using std::filesystem::directory_iterator;
  EXPECT_EQ(std::distance(directory_iterator("."), directory_iterator()), 2);
  EXPECT_EQ(std::distance(directory_iterator("kept"), directory_iterator()), 1);
  std::filesystem::remove("kept/s.json");
}

// Saves into a scratch folder that a test may turn into a small or a
// read-only mount.
class saving_fault : public in_folder<saving> {
 protected:
  void SetUp() override {
    in_folder<saving>::SetUp();
    set_session_file("s.json");
  }
  bool mount(const std::string &options) { return work.mount(options); }
  std::vector<std::string> names() {
    std::vector<std::string> out;
    for (const auto &entry : std::filesystem::directory_iterator(folder))
      out.push_back(entry.path().filename().string());
    std::sort(out.begin(), out.end());
    return out;
  }
  // A first save that works, then the fault, then a save that fails with
  // `reason`: the first file stays as it was, and nothing else is left.
  void expect_failed_save(const std::string &reason) {
    const std::string before = read_file("s.json");
    ASSERT_FALSE(before.empty());
    const int count = S.count;
    EXPECT_EQ(save(), "saving session 's.json'\ncannot write session 's.json': " + reason + "\n");
    EXPECT_EQ(read_file("s.json"), before);
    EXPECT_EQ(names(), std::vector<std::string>{"s.json"});
    EXPECT_EQ(S.count, count);
    EXPECT_EQ(session_file(), "s.json");
  }
};

TEST_F(saving_fault, a_read_only_folder) {
  const bool root = geteuid() == 0;
  if (root && !mount("size=64k")) GTEST_SKIP() << "cannot mount a tmpfs here";
  add_point(dvec2(0.5, 0.5));
  ASSERT_EQ(save(), "saving session 's.json'\n");
  if (root) {
    // root writes through permissions: the mount itself becomes read-only.
    ASSERT_EQ(std::system(("mount -o remount,ro " + folder).c_str()), 0);
  } else {
    ASSERT_EQ(chmod(folder.c_str(), 0555), 0);
  }
  add_point(dvec2(0.25, 0.25));
  expect_failed_save(root ? "Read-only file system" : "Permission denied");
}

TEST_F(saving_fault, a_full_device) {
  if (geteuid() != 0 || !mount("size=16k")) GTEST_SKIP() << "cannot mount a small tmpfs here";
  add_point(dvec2(0.5, 0.5));
  ASSERT_EQ(save(), "saving session 's.json'\n");
  // Some 70 kB of points for 16 kB.
  for (int j = 0; j < 3; ++j) S.keyframes.push_back(std::vector<point2>(512, dvec2(1.0 / 3, -2.0 / 3)));
  expect_failed_save("No space left on device");
  // The program goes on, and a save that fits works.
  S.keyframes.clear();
  EXPECT_EQ(save(), "saving session 's.json'\n");
  EXPECT_NE(read_file("s.json").find("\"keyframes\": []"), std::string::npos);
}

TEST_F(saving_fault, a_rename_onto_a_folder) {
  // The file's name is taken by a folder that holds a file: the new file is
  // written, but it cannot take that name.
  ASSERT_EQ(mkdir("s.json", 0755), 0);
  std::ofstream("s.json/inside") << "kept";
  EXPECT_EQ(save(), "saving session 's.json'\ncannot write session 's.json': Is a directory\n");
  EXPECT_EQ(names(), std::vector<std::string>{"s.json"});
  EXPECT_EQ(read_file("s.json/inside"), "kept");
}
#endif

}  // namespace
