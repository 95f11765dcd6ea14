// PPM screenshots and image sequences, written into a scratch folder.
#include "explorer/animation.h"
#include "explorer/export.h"
#include "fixture.h"
#include "explorer/input.h"
#include "explorer/loop.h"
#include "explorer/render.h"
#include "support.h"

#include <sys/stat.h>
#include <unistd.h>
#ifndef _WIN32
#include <sys/resource.h>
#endif

#include <algorithm>
#include <cmath>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <iterator>
#include <sstream>
#include <string>

namespace {

const size_t file_size = 16 + 1280 * 720 * 3;

bool exists(const std::string &name) {
  struct stat st;
  return stat(name.c_str(), &st) == 0;
}

// Each test runs in a fresh scratch folder of its own.
class export_test : public in_folder<gl_test> {
 protected:
  // Runs the main loop until the recording ends, checking each image as it
  // appears and removing it, so a long sequence needs no disk.  Returns the
  // names written.
  std::vector<std::string> record() {
    std::vector<std::string> names;
    for (int pass = 0; S.recording && pass < 100000; ++pass) {
      int before = S.image_index;
      loop_pass(test_window());
      if (S.image_index != before) {
        std::string name = image_name(S.stamp, before);
        EXPECT_TRUE(exists(name)) << name;
        names.push_back(name);
        std::remove(name.c_str());
      }
    }
    return names;
  }
};

TEST_F(export_test, screenshot_file_name_size_header_and_row_order) {
  // A view whose upper part shows the set and whose lower rows are far
  // outside it: only the top rows of the file may hold red.
  S.julia = false;
  S.center = dvec2(-0.5, -1.9);
  upload_julia();
  upload_center();
  draw();
  const uint32_t stamp = S.stamp;
  testing::internal::CaptureStderr();
  keycb(test_window(), GLFW_KEY_S, 0, GLFW_PRESS, GLFW_MOD_SHIFT);
  keycb(test_window(), GLFW_KEY_S, 0, GLFW_PRESS, GLFW_MOD_SHIFT);
  const std::string first = image_name(stamp, 0), second = image_name(stamp, 1);
  EXPECT_EQ(testing::internal::GetCapturedStderr(),
            "saving image '" + first + "'\nsaving image '" + second + "'\n");
  EXPECT_EQ(S.image_index, 2);
  const std::string data = read_file(first);
  ASSERT_EQ(data.size(), file_size);
  EXPECT_EQ(data.substr(0, 16), "P6\n1280 720\n255\n");
  EXPECT_EQ(read_file(second), data);

  auto red_in_row = [&](int row) {
    int red = 0;
    for (int x = 0; x < 1280; ++x) {
      const char *p = &data[16 + (size_t(row) * 1280 + x) * 3];
      red += (unsigned char)p[0] == 255 && p[1] == 0 && p[2] == 0;
    }
    return red;
  };
  // Plane row y = 0 (the real axis, through the set) is file row 36 from
  // the top: (0.1 - 0) / 4 * 720 = 18... the top edge is at y = 0.1, so the
  // real axis lies 0.1 / 4 * 720 = 18 rows down.
  EXPECT_GT(red_in_row(18), 100);
  EXPECT_EQ(red_in_row(719), 0);
  EXPECT_EQ(red_in_row(400), 0);
}

TEST_F(export_test, the_image_is_the_frame_drawn_not_what_the_window_holds) {
  add_point(dvec2(0.3, 0.4));
  std::vector<unsigned char> drawn = draw_and_read();
  glfwSwapBuffers(test_window());
  // Whatever happens to the window afterwards (here: painted blue) must not
  // reach the file.
  glBindFramebuffer(GL_DRAW_FRAMEBUFFER, 0);
  glClearColor(0, 0, 1, 1);
  glClear(GL_COLOR_BUFFER_BIT);
  testing::internal::CaptureStderr();
  save_screenshot();
  testing::internal::GetCapturedStderr();
  const std::string data = read_file(image_name(S.stamp, 0));
  ASSERT_EQ(data.size(), file_size);
  for (int y = 0; y < 720; ++y)  // file rows top first, GL rows bottom first
    ASSERT_EQ(data.compare(16 + size_t(y) * 3840, 3840,
                           reinterpret_cast<const char *>(&drawn[size_t(719 - y) * 3840]), 3840),
              0) << "row " << y;
}

struct sequence_case {
  const char *name;
  int keyframes;
  std::function<void()> speed_keys;
  int images;
  int length;  // sequence_length
  double speed_after;
};
void PrintTo(const sequence_case &c, std::ostream *out) { *out << c.name; }

void keys(int key, int mods, int times) {
  for (int i = 0; i < times; ++i) keycb(test_window(), key, 0, GLFW_PRESS, mods);
}

const sequence_case sequence_cases[] = {
    // No keyframes: length 0, yet the first image is written before the
    // end test.
    {"no_keyframes", 0, [] {}, 1, 0, 0.015625},
    {"three_keyframes", 3, [] {}, 192, 192, 0.015625},
    {"two_keyframes_one_step_faster", 2, [] { keys(GLFW_KEY_RIGHT_BRACKET, 0, 1); }, 117, 117, 2.0 / 117},
    // 1 / 2 = 0.5 rounds away from zero.
    {"one_keyframe_at_speed_2", 1, [] { keys(GLFW_KEY_RIGHT_BRACKET, GLFW_MOD_SHIFT, 7); }, 1, 1, 1.0},
    // 1 / 4 rounds to 0, and 1 / 0 is no speed: back to the start speed.
    {"one_keyframe_at_speed_4", 1, [] { keys(GLFW_KEY_RIGHT_BRACKET, GLFW_MOD_SHIFT, 8); }, 1, 0, 0.015625},
};

class sequences : public export_test, public ::testing::WithParamInterface<sequence_case> {};

TEST_P(sequences, write_one_loop) {
  const sequence_case &c = GetParam();
  // A cheap picture: far out, almost every pixel escapes at once.
  S.julia = false;
  S.radius = dvec2(200.0, 0);
  upload_julia();
  upload_radius();
  for (int k = 0; k < c.keyframes; ++k) S.keyframes.push_back({dvec2(k * 0.1, 0.2)});
  c.speed_keys();
  testing::internal::CaptureStderr();
  keycb(test_window(), GLFW_KEY_V, 0, GLFW_PRESS, GLFW_MOD_SHIFT);
  EXPECT_TRUE(S.playing && S.recording);
  EXPECT_EQ(S.image_index, 0);
  const uint32_t stamp = S.stamp;
  std::vector<std::string> names = record();
  testing::internal::GetCapturedStderr();
  ASSERT_EQ(int(names.size()), c.images);
  for (int i = 0; i < c.images; ++i) EXPECT_EQ(names[size_t(i)], image_name(stamp, i));
  EXPECT_EQ(S.sequence_length, c.length);
  EXPECT_EQ(S.speed, c.speed_after);
  EXPECT_FALSE(S.playing);
  EXPECT_FALSE(S.recording);
  // A whole loop ends where it began, up to rounding, wherever the images
  // cover one.
  const double n = c.keyframes;
  if (n > 0 && c.images * c.speed_after == n) {
    EXPECT_NEAR(S.phase - n * std::round(S.phase / n), 0.0, 1e-12);
  }
  // A screenshot afterwards continues the sequence's stamp and numbering.
  testing::internal::CaptureStderr();
  save_screenshot();
  testing::internal::GetCapturedStderr();
  EXPECT_TRUE(exists(image_name(stamp, c.images)));
}

INSTANTIATE_TEST_SUITE_P(table, sequences, ::testing::ValuesIn(sequence_cases),
                         [](const ::testing::TestParamInfo<sequence_case> &i) { return std::string(i.param.name); });

TEST_F(export_test, the_end_of_a_recording_reloads_the_current_keyframe) {
  S.keyframes = {{dvec2(0.1, 0.1)}, {dvec2(0.2, 0.2), dvec2(0.3, 0.3)}};
  S.keyframe = 1;
  start_sequence();
  record();
  EXPECT_EQ(snapshot(), S.keyframes[1]);
}

TEST_F(export_test, a_sequence_too_long_to_number_is_refused) {
  S.keyframes = {{dvec2(0.1, 0.1)}};
  keys(GLFW_KEY_LEFT_BRACKET, GLFW_MOD_SHIFT, 24);
  const double slow = S.speed;  // 1/64 / 2^24: 2^30 images, still fine
  start_sequence();
  EXPECT_EQ(S.sequence_length, 1 << 30);
  S.playing = S.recording = false;
  S.speed = slow / 2;  // one press more: 2^31 images
  const uint32_t stamp = S.stamp = 12345;
  S.image_index = 7;
  testing::internal::CaptureStderr();
  keycb(test_window(), GLFW_KEY_V, 0, GLFW_PRESS, GLFW_MOD_SHIFT);
  const std::string said = testing::internal::GetCapturedStderr();
  EXPECT_NE(said.find("image sequence"), std::string::npos) << said;
  EXPECT_EQ(std::count(said.begin(), said.end(), '\n'), 1) << said;
  EXPECT_FALSE(S.playing);
  EXPECT_FALSE(S.recording);
  EXPECT_EQ(S.speed, slow / 2);
  EXPECT_EQ(S.stamp, stamp);
  EXPECT_EQ(S.image_index, 7);
  EXPECT_EQ(S.sequence_length, 1 << 30);
}

// The remaining tests make files unwritable in POSIX ways (a symbolic link
// to /dev/full, a file size limit, a read-only mount or permission bits),
// which Windows has no counterpart of: they belong to the Linux builds only.
#ifndef _WIN32
TEST_F(export_test, a_file_that_cannot_be_written_is_reported_and_numbering_goes_on) {
  const uint32_t stamp = S.stamp;
  // Image 0 cannot be created (a folder has its name); image 1 cannot be
  // written (the device is full); image 2 works.
  ASSERT_EQ(mkdir(image_name(stamp, 0).c_str(), 0755), 0);
  ASSERT_EQ(symlink("/dev/full", image_name(stamp, 1).c_str()), 0);
  testing::internal::CaptureStderr();
  save_screenshot();
  save_screenshot();
  save_screenshot();
  const std::string said = testing::internal::GetCapturedStderr();
  EXPECT_EQ(said,
            "saving image '" + image_name(stamp, 0) + "'\n"
            "cannot write image '" + image_name(stamp, 0) + "': Is a directory\n"
            "saving image '" + image_name(stamp, 1) + "'\n"
            "cannot write image '" + image_name(stamp, 1) + "': No space left on device\n"
            "saving image '" + image_name(stamp, 2) + "'\n");
  EXPECT_EQ(S.image_index, 3);
  EXPECT_EQ(read_file(image_name(stamp, 2)).size(), file_size);
}

// A write that fails half-way (here at the process's file size limit, which
// binds root too): no partial image ever stands under the image's name, an
// older image of that name stays as it was, and no temporary file is left.
TEST_F(export_test, a_write_that_fails_half_way_leaves_the_name_as_it_was) {
  const uint32_t stamp = S.stamp;
  const std::string kept = "an older image";
  std::ofstream(image_name(stamp, 1)) << kept;
  struct rlimit before;
  ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &before), 0);
  struct rlimit small = before;
  small.rlim_cur = 100000;  // a twenty-eighth of the image
  void (*was)(int) = std::signal(SIGXFSZ, SIG_IGN);
  ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
  testing::internal::CaptureStderr();
  save_screenshot();  // no file of that name before
  save_screenshot();  // over the older image
  const std::string said = testing::internal::GetCapturedStderr();
  setrlimit(RLIMIT_FSIZE, &before);
  std::signal(SIGXFSZ, was);
  std::string expected;
  for (int i = 0; i < 2; ++i)
    expected += "saving image '" + image_name(stamp, i) + "'\ncannot write image '" +
                image_name(stamp, i) + "': File too large\n";
  EXPECT_EQ(said, expected);
  EXPECT_FALSE(exists(image_name(stamp, 0)));
  EXPECT_EQ(read_file(image_name(stamp, 1)), kept);
  std::vector<std::string> names;
  for (const auto &entry : std::filesystem::directory_iterator(folder))
    names.push_back(entry.path().filename().string());
  EXPECT_EQ(names, std::vector<std::string>{image_name(stamp, 1)});
  // The limit gone, the next image is whole.
  save_screenshot();
  EXPECT_EQ(read_file(image_name(stamp, 2)).size(), file_size);
}

// A recording into a folder where its images cannot be written stops at
// the first image, with that image's one line, and leaves no file: the
// folder read-only, full (a tiny tmpfs, which fails part way through the
// image), or the process at its file size limit (which binds root too).
struct unwritable {
  const char *name;
  // Makes the folder so; false where this machine cannot.
  std::function<bool(working_folder &, const std::string &)> make;
  const char *reason;
};

struct file_size_limit {
  struct rlimit before;
  void (*was)(int);
  bool set(rlim_t bytes) {
    if (getrlimit(RLIMIT_FSIZE, &before) != 0) return false;
    struct rlimit small = before;
    small.rlim_cur = bytes;
    was = std::signal(SIGXFSZ, SIG_IGN);
    return setrlimit(RLIMIT_FSIZE, &small) == 0;
  }
  void reset() {
    setrlimit(RLIMIT_FSIZE, &before);
    std::signal(SIGXFSZ, was);
  }
};
file_size_limit limit;

void PrintTo(const unwritable &c, std::ostream *out) { *out << c.name; }

const unwritable unwritable_cases[] = {
    {"read_only",
     [](working_folder &w, const std::string &folder) {
       return geteuid() == 0 ? w.mount("ro,size=64k") : chmod(folder.c_str(), 0555) == 0;
     },
     nullptr},
    {"full", [](working_folder &w, const std::string &) { return geteuid() == 0 && w.mount("size=64k"); },
     "No space left on device"},
    {"file_size_limit", [](working_folder &, const std::string &) { return limit.set(100000); },
     "File too large"},
};

class stopped_recording : public export_test, public testing::WithParamInterface<unwritable> {};

TEST_P(stopped_recording, at_the_first_image_with_one_line_and_no_file) {
  const unwritable &c = GetParam();
  if (!c.make(work, folder)) GTEST_SKIP() << "cannot make the folder " << c.name << " here";
  const std::string reason =
      c.reason ? c.reason : geteuid() == 0 ? "Read-only file system" : "Permission denied";
  S.keyframes = {{dvec2(0.1, 0.1)}, {dvec2(0.2, 0.1)}};
  S.speed = 0.5;  // four images
  testing::internal::CaptureStderr();
  start_sequence();
  const uint32_t stamp = S.stamp;
  for (int pass = 0; S.recording && pass < 100; ++pass) loop_pass(test_window());
  const std::string said = testing::internal::GetCapturedStderr();
  if (std::string(c.name) == "file_size_limit") limit.reset();
  EXPECT_EQ(said, "saving image '" + image_name(stamp, 0) + "'\ncannot write image '" +
                      image_name(stamp, 0) + "': " + reason + "\n");
  EXPECT_FALSE(S.recording);
  EXPECT_FALSE(S.playing);
  EXPECT_EQ(S.image_index, 1);
  EXPECT_TRUE(std::filesystem::is_empty(std::filesystem::current_path()))
      << "a partial or temporary file is left";
}

INSTANTIATE_TEST_SUITE_P(table, stopped_recording, ::testing::ValuesIn(unwritable_cases),
                         [](const auto &info) { return std::string(info.param.name); });
#endif

}  // namespace
