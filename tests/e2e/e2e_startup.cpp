// Start-up of the real program: the two faults it reports before it has a
// window, and a clean start and quit.
#include "driver.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>

using e2e::Environment;
using e2e::Program;

namespace {

// One line that starts with `prefix`, ended by a line feed.
void expect_one_line(const std::string &text, const std::string &prefix) {
  EXPECT_EQ(text.compare(0, prefix.size(), prefix), 0) << "standard error: " << text;
  EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 1) << "standard error: " << text;
  ASSERT_FALSE(text.empty());
  EXPECT_EQ(text.back(), '\n');
}

}  // namespace

// A fault before the window: status 1, one line on standard error, nothing
// else.
struct fault_case {
  const char *name;
  Environment environment;
  bool needs_display;
  const char *said;
};
void PrintTo(const fault_case &c, std::ostream *out) { *out << c.name; }

class startup_fault : public ::testing::TestWithParam<fault_case> {};

TEST_P(startup_fault, fails_with_one_line) {
  const fault_case &c = GetParam();
  if (c.needs_display) {
    ASSERT_NE(std::getenv("DISPLAY"), nullptr) << "run through scripts/headless.sh";
  }
  Program program(c.environment);
  ASSERT_TRUE(program.started()) << program.error();
  EXPECT_EQ(program.wait_exit(), 1);
  expect_one_line(program.err(), c.said);
  EXPECT_EQ(program.out(), "");
  EXPECT_EQ(program.files().size(), 0u);
}

INSTANTIATE_TEST_SUITE_P(
    table, startup_fault,
    ::testing::Values(
        fault_case{"without_a_display", Environment{{"DISPLAY"}, {}}, false,
                   "creasewell: cannot start the window system"},
        // Mesa then offers no context above 2.0: neither the shader's nor one
        // to show the processor's frames in.
        fault_case{"without_any_usable_opengl",
                   Environment{{}, {{"MESA_GL_VERSION_OVERRIDE", "2.0"}}}, true,
                   "creasewell: cannot create an OpenGL 4.0 core context"}),
    [](const ::testing::TestParamInfo<fault_case> &i) { return std::string(i.param.name); });

TEST(startup, a_clean_start_prints_nothing_and_escape_quits) {
  ASSERT_NE(std::getenv("DISPLAY"), nullptr) << "run through scripts/headless.sh";
  Program program;
  ASSERT_TRUE(program.started()) << program.error();
  ASSERT_TRUE(program.open_window()) << "standard error: " << program.err();
  ASSERT_TRUE(program.key("Escape"));
  EXPECT_EQ(program.wait_exit(), 0);
  // The shaders compiled and linked without a word.
  EXPECT_EQ(program.err(), "");
  EXPECT_EQ(program.out(), "");
  EXPECT_EQ(program.files().size(), 0u);
}
