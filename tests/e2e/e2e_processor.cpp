// The explorer on a driver without OpenGL 4.0 (Mesa told to offer 3.3 at
// most): it draws on the processor, and a user meets the same program: the
// same clicks, keyframes, loop and screenshot give the same images as with
// the shader, within the shader's rounding.
#include "driver.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <tuple>
#include <vector>

using e2e::Environment;
using e2e::Program;

namespace {

const std::string fallback_line =
    "creasewell: no OpenGL 4.0 with double precision; drawing on the processor\n";
const Environment no_opengl_4 = {{}, {{"MESA_GL_VERSION_OVERRIDE", "3.3"}}};

// Presses D and waits for its dump: every input before it has been handled.
void sync(Program &program) {
  program.take();
  ASSERT_TRUE(program.key("d"));
  ASSERT_TRUE(program.wait_for("----\n")) << "standard error: " << program.err();
  // The dump's lines follow the separator at once, in one write each.
  ASSERT_TRUE(program.wait_for("\n", 5));
}

struct session {
  std::string said;                 // standard error at start-up
  std::string dumps;                // the D dumps along the way
  std::vector<std::string> images;  // in the order written
};

// Julia mode zoomed out once: two keyframes of two points each, played at
// 1/16 of a keyframe per frame (a loop of 32 images), then a screenshot of
// the current keyframe.
session explore(const Environment &environment) {
  session s;
  Program program(environment);
  EXPECT_TRUE(program.started()) << program.error();
  if (!program.started()) return s;
  EXPECT_TRUE(program.open_window()) << "standard error: " << program.err();
  s.said = program.take();
  EXPECT_TRUE(program.key("Down"));
  // The program reads the pointer when it handles a click: a dump after
  // each one keeps the pointer there until then.
  for (auto [x, y, button] : {std::tuple{500, 300, 1}, {700, 420, 1}}) {
    EXPECT_TRUE(program.click(x, y, button));
    sync(program);
  }
  EXPECT_TRUE(program.key("space"));
  for (auto [x, y, button] : {std::tuple{640, 200, 3}, {820, 260, 1}}) {
    EXPECT_TRUE(program.click(x, y, button));
    sync(program);
  }
  EXPECT_TRUE(program.key({"space", "shift+bracketright", "shift+bracketright"}));
  sync(program);
  program.take();
  EXPECT_TRUE(program.key("shift+v"));
  EXPECT_TRUE(program.wait_for("_000031.ppm'\n", 240)) << "standard error: " << program.err();
  sync(program);
  EXPECT_TRUE(program.key("shift+s"));
  EXPECT_TRUE(program.wait_for("_000032.ppm'\n")) << "standard error: " << program.err();
  sync(program);
  EXPECT_TRUE(program.key("Escape"));
  EXPECT_EQ(program.wait_exit(), 0);
  // The dumps, without the names of the images (their stamps differ).
  std::string all = program.err().substr(s.said.size()), line;
  for (size_t at = 0, next; at < all.size(); at = next + 1) {
    next = all.find('\n', at);
    if (next == std::string::npos) next = all.size();
    line = all.substr(at, next - at);
    if (line.rfind("saving image", 0) != 0) s.dumps += line + "\n";
  }
  for (const std::string &name : program.files(".ppm"))
    s.images.push_back(read_file(program.folder() + "/" + name));
  return s;
}

// Share of pixels of two PPM images of the same size whose red/grey class
// agrees, and share whose every channel is within 2 levels.
void agreement(const std::string &a, const std::string &b, double *same_class, double *close) {
  const size_t header = 16, pixels = (a.size() - header) / 3;
  size_t classes = 0, near = 0;
  for (size_t i = 0; i < pixels; ++i) {
    const unsigned char *p = (const unsigned char *)a.data() + header + 3 * i;
    const unsigned char *q = (const unsigned char *)b.data() + header + 3 * i;
    const bool red_p = p[0] == 255 && p[1] == 0, red_q = q[0] == 255 && q[1] == 0;
    classes += red_p == red_q;
    near += std::abs(p[0] - q[0]) <= 2 && std::abs(p[1] - q[1]) <= 2 && std::abs(p[2] - q[2]) <= 2;
  }
  *same_class = double(classes) / pixels;
  *close = double(near) / pixels;
}

}  // namespace

TEST(processor, without_opengl_4_0_the_processor_draws_and_says_so_once) {
  ASSERT_NE(std::getenv("DISPLAY"), nullptr) << "run through scripts/headless.sh";
  Program program(no_opengl_4);
  ASSERT_TRUE(program.started()) << program.error();
  ASSERT_TRUE(program.open_window()) << "standard error: " << program.err();
  ASSERT_TRUE(program.key("Escape"));
  EXPECT_EQ(program.wait_exit(), 0);
  EXPECT_EQ(program.err(), fallback_line);
  EXPECT_EQ(program.out(), "");
}

TEST(processor, the_same_input_gives_the_shaders_images) {
  ASSERT_NE(std::getenv("DISPLAY"), nullptr) << "run through scripts/headless.sh";
  const session shader = explore({});
  const session processor = explore(no_opengl_4);
  EXPECT_EQ(shader.said, "");
  EXPECT_EQ(processor.said, fallback_line);
  // The same points on both: the input reached both programs alike.
  EXPECT_EQ(processor.dumps, shader.dumps);
  ASSERT_EQ(shader.images.size(), 33u);
  ASSERT_EQ(processor.images.size(), 33u);
  for (size_t i = 0; i < shader.images.size(); ++i) {
    ASSERT_EQ(processor.images[i].size(), shader.images[i].size()) << "image " << i;
    EXPECT_EQ(processor.images[i].substr(0, 16), "P6\n1280 720\n255\n") << "image " << i;
    double same_class = 0, close = 0;
    agreement(shader.images[i], processor.images[i], &same_class, &close);
    EXPECT_GE(same_class, 0.999) << "image " << i;
    EXPECT_GE(close, 0.999) << "image " << i;
  }
  // The loop moves: its first image and the screenshot differ.
  EXPECT_NE(processor.images.front(), processor.images.back());
}
