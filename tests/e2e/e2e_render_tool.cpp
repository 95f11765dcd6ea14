// creasewell-render against the explorer: the same session file, opened by
// the real program, gives the same still as its screenshot and the same
// frames as its recording of the loop; byte for byte when the explorer draws
// on the processor (on a driver without OpenGL 4.0, and past double
// precision on any), within the shader's rounding when it draws with the
// shader.
#include "driver.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <utility>
#include <vector>

using e2e::Environment;
using e2e::Program;

namespace {

// Julia mode, centring on, two keyframes at 1/4 of a keyframe per frame:
// a loop of 8 frames.  The current points are not a keyframe's.
const char session_text[] =
    "{\"creasewell\": 1, \"centering\": true, \"center\": [0.05, 0.02], \"radius\": [1.25, 0],\n"
    " \"points\": [[-0.75, 0.1], [0.2, 0.4]],\n"
    " \"keyframes\": [[[-0.12, 0.75], [0.3, 0.1]], [[-0.4, 0.6], [0.28, 0.01]]],\n"
    " \"keyframe\": 1, \"speed\": 0.25}\n";

// Past double precision: near i at 1e-15, Mandelbrot mode, one fold whose
// point moves through three keyframes 1e-30 apart, a loop of 4 frames at
// 3/4 of a keyframe per frame.  The fold squares the view's scale, so each
// frame shows the branches of i at about 1e-30, where only the digits
// place them.
const char deep_session_text[] =
    "{\"creasewell\": 1, \"julia\": false,\n"
    " \"center\": [\"-0.00000000000000000000000000000013\", \"1.00000000000000000000000000000021\"],\n"
    " \"radius\": [1e-15, 0],\n"
    " \"points\": [[\"-0.00000000000000000000000000000053\", \"1.00000000000000000000000000000041\"]],\n"
    " \"keyframes\": [[[\"-0.00000000000000000000000000000053\", \"1.00000000000000000000000000000041\"]],\n"
    "               [[\"0.00000000000000000000000000000067\", \"0.99999999999999999999999999999912\"]],\n"
    "               [[\"0.00000000000000000000000000000121\", \"1.00000000000000000000000000000103\"]]],\n"
    " \"speed\": 0.75}\n";

struct images {
  std::string still;
  std::vector<std::string> loop;
};

// The explorer opens the session, saves a screenshot, then records the loop
// of `frames` images.
images explorer(const Environment &environment, const std::string &session, int frames = 8) {
  images out;
  Program program(environment, {session});
  EXPECT_TRUE(program.started()) << program.error();
  if (!program.started()) return out;
  EXPECT_TRUE(program.open_window()) << "standard error: " << program.err();
  EXPECT_TRUE(program.key("shift+s"));
  EXPECT_TRUE(program.wait_for("_000000.ppm'\n")) << program.err();
  // The image is complete once the program handles the next key; it is
  // read now, since a recording that starts within the same second writes
  // its first image under the same name.
  EXPECT_TRUE(program.key("d"));
  EXPECT_TRUE(program.wait_for("----\n")) << program.err();
  std::vector<std::string> names = program.files(".ppm");
  EXPECT_EQ(names.size(), 1u);
  if (names.size() == 1) out.still = read_file(program.folder() + "/" + names[0]);
  for (const std::string &name : names) std::remove((program.folder() + "/" + name).c_str());
  program.take();
  EXPECT_TRUE(program.key("shift+v"));
  char last[32];
  std::snprintf(last, sizeof last, "_%06d.ppm'\n", frames - 1);
  EXPECT_TRUE(program.wait_for(last, 120)) << program.err();
  EXPECT_TRUE(program.key("d"));
  EXPECT_TRUE(program.wait_for("----\n")) << program.err();
  EXPECT_TRUE(program.key("Escape"));
  EXPECT_EQ(program.wait_exit(), 0);
  names = program.files(".ppm");
  EXPECT_EQ(names.size(), size_t(frames));
  for (const std::string &name : names) out.loop.push_back(read_file(program.folder() + "/" + name));
  return out;
}

// creasewell-render on the same file at the explorer's size.
images render_tool(const std::string &folder, const std::string &session, int frames = 8) {
  images out;
  const std::string tool = CREASEWELL_RENDER_BINARY;
  EXPECT_EQ(e2e::run({tool, "--quiet", "-o", folder + "/still.ppm", session}), 0);
  EXPECT_EQ(e2e::run({tool, "--quiet", "--loop", "-o", folder + "/loop_%d.ppm", session}), 0);
  out.still = read_file(folder + "/still.ppm");
  for (int k = 0; k < frames; ++k) out.loop.push_back(read_file(folder + "/loop_" + std::to_string(k) + ".ppm"));
  return out;
}

class render_tool_e2e : public ::testing::Test {
 protected:
  std::string folder = make_scratch_folder("creasewell-e2e-render");
  std::string session = folder + "/session.json", deep_session = folder + "/deep.json";
  void SetUp() override {
    ASSERT_FALSE(folder.empty());
    for (auto [name, text] : {std::pair{&session, session_text}, {&deep_session, deep_session_text}}) {
      std::FILE *f = std::fopen(name->c_str(), "wb");
      ASSERT_NE(f, nullptr);
      std::fputs(text, f);
      std::fclose(f);
    }
  }
  void TearDown() override {
    std::error_code ignored;
    std::filesystem::remove_all(folder, ignored);
  }
};

}  // namespace

TEST_F(render_tool_e2e, matches_the_explorer_on_the_processor_byte_for_byte) {
  ASSERT_NE(std::getenv("DISPLAY"), nullptr) << "run through scripts/headless.sh";
  const images shown = explorer({{}, {{"MESA_GL_VERSION_OVERRIDE", "3.3"}}}, session);
  const images rendered = render_tool(folder, session);
  ASSERT_EQ(shown.loop.size(), 8u);
  EXPECT_EQ(rendered.still.size(), 16 + 1280 * 720 * 3u);
  EXPECT_TRUE(rendered.still == shown.still) << "the still is not the screenshot";
  for (size_t k = 0; k < 8; ++k)
    EXPECT_TRUE(rendered.loop[k] == shown.loop[k]) << "frame " << k << " is not image " << k;
  EXPECT_NE(rendered.loop[0], rendered.loop[4]);
}

TEST_F(render_tool_e2e, matches_the_shader_within_its_rounding) {
  ASSERT_NE(std::getenv("DISPLAY"), nullptr) << "run through scripts/headless.sh";
  const images shown = explorer({}, session);
  const images rendered = render_tool(folder, session);
  ASSERT_EQ(shown.loop.size(), 8u);
  EXPECT_GE(close_share(rendered.still, shown.still), 0.999);
  for (size_t k = 0; k < 8; ++k) EXPECT_GE(close_share(rendered.loop[k], shown.loop[k]), 0.999) << k;
}

// Past double precision the explorer draws on the processor whatever the
// driver, by the same engine: its screenshot and its recording of a loop of
// deep points are creasewell-render's still and frames, byte for byte.
TEST_F(render_tool_e2e, matches_the_explorer_past_double_precision_byte_for_byte) {
  ASSERT_NE(std::getenv("DISPLAY"), nullptr) << "run through scripts/headless.sh";
  const images shown = explorer({}, deep_session, 4);
  const images rendered = render_tool(folder, deep_session, 4);
  ASSERT_EQ(shown.loop.size(), 4u);
  EXPECT_EQ(rendered.still.size(), 16 + 1280 * 720 * 3u);
  EXPECT_TRUE(rendered.still == shown.still) << "the still is not the screenshot";
  for (size_t k = 0; k < 4; ++k)
    EXPECT_TRUE(rendered.loop[k] == shown.loop[k]) << "frame " << k << " is not image " << k;
  // The fold's point moves the picture from frame to frame; the last frame
  // is back at keyframe 0, the still's.
  for (size_t k = 0; k < 3; ++k) EXPECT_NE(rendered.loop[k], rendered.loop[k + 1]) << k;
  EXPECT_TRUE(rendered.loop[3] == rendered.still);
}
