// The context the program is built for: OpenGL 4 core profile, with double
// precision that really computes in double, whoever provides it.  The
// driver's own strings go to standard output, so each run's log says which
// driver it had (the Windows check reads them there).
#include "fixture.h"

#include <cstdio>
#include <string>

namespace {

class context : public gl_test {};

std::string gl_string(GLenum name) {
  const GLubyte *text = glGetString(name);
  return text ? reinterpret_cast<const char *>(text) : "";
}

TEST_F(context, is_opengl_4_core_profile) {
  const std::string version = gl_string(GL_VERSION), renderer = gl_string(GL_RENDERER),
                    vendor = gl_string(GL_VENDOR);
  std::printf("GL_VERSION: %s\nGL_RENDERER: %s\nGL_VENDOR: %s\n", version.c_str(),
              renderer.c_str(), vendor.c_str());
  std::fflush(stdout);
  GLint major = 0, minor = -1, profile = 0;
  glGetIntegerv(GL_MAJOR_VERSION, &major);
  glGetIntegerv(GL_MINOR_VERSION, &minor);
  glGetIntegerv(GL_CONTEXT_PROFILE_MASK, &profile);
  EXPECT_EQ(major, 4) << version;
  EXPECT_GE(minor, 0) << version;
  EXPECT_EQ(version.compare(0, 2, "4."), 0) << version;
  EXPECT_NE(profile & GL_CONTEXT_CORE_PROFILE_BIT, 0) << "profile mask " << profile;
  EXPECT_EQ(profile & GL_CONTEXT_COMPATIBILITY_PROFILE_BIT, 0) << "profile mask " << profile;
  EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));
}

// One pixel computed by a dvec2 shader: 1 + 2^-40 - 1 is 2^-40 in double and
// 0 in single precision, so a driver that compiled the shader but narrowed
// it to float gives a different colour.
TEST_F(context, dvec2_arithmetic_is_double_precision) {
  static const char *const vert =
      "#version 400 core\n"
      "in vec2 point;\n"
      "void main() { gl_Position = vec4(point, 0.0, 1.0); }\n";
  static const char *const frag =
      "#version 400 core\n"
      "uniform dvec2 small;\n"
      "out vec4 colour;\n"
      "void main() {\n"
      "  dvec2 sum = dvec2(1.0) + small;\n"
      "  dvec2 back = sum - dvec2(1.0);\n"
      "  colour = back == small && back.x != 0.0LF ? vec4(0, 1, 0, 1) : vec4(1, 0, 1, 1);\n"
      "}\n";
  GLint previous = 0;
  glGetIntegerv(GL_CURRENT_PROGRAM, &previous);
  GLuint program = glCreateProgram();
  for (auto [type, source] : {std::pair{GLenum(GL_VERTEX_SHADER), vert}, {GLenum(GL_FRAGMENT_SHADER), frag}}) {
    GLuint shader = glCreateShader(type);
    glShaderSource(shader, 1, &source, nullptr);
    glCompileShader(shader);
    GLint compiled = 0;
    glGetShaderiv(shader, GL_COMPILE_STATUS, &compiled);
    char log[2048] = "";
    glGetShaderInfoLog(shader, sizeof log, nullptr, log);
    EXPECT_EQ(compiled, GL_TRUE) << log;
    glAttachShader(program, shader);
    glDeleteShader(shader);
  }
  glBindAttribLocation(program, GLuint(S.locations[LOC_POINT]), "point");
  glLinkProgram(program);
  GLint linked = 0;
  glGetProgramiv(program, GL_LINK_STATUS, &linked);
  ASSERT_EQ(linked, GL_TRUE);
  glUseProgram(program);
  const double small[2] = {0x1p-40, 0x1p-40};
  // Not through the fixture's recorder: this uniform is not the program's.
  glUniform2d(glGetUniformLocation(program, "small"), small[0], small[1]);
  std::vector<unsigned char> frame = draw_and_read();
  glUseProgram(GLuint(previous));
  glDeleteProgram(program);
  ASSERT_EQ(glGetError(), GLenum(GL_NO_ERROR));
  const unsigned char *centre = &frame[(size_t(S.height / 2) * S.width + S.width / 2) * 3];
  EXPECT_EQ(centre[0], 0);
  EXPECT_EQ(centre[1], 255);
  EXPECT_EQ(centre[2], 0);
}

}  // namespace
