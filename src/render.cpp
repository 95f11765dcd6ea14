#include "render.h"
#include "state.h"

#include <GLFW/glfw3.h>

#include <cstdio>
#include <cstdlib>

// Fetches an info log of the given length, 0-terminated; null when the GL
// reported none.
static char *fetch_log(GLuint object, GLint length, PFNGLGETSHADERINFOLOGPROC get) {
  if (length == 0) return nullptr;
  char *log = static_cast<char *>(std::malloc(size_t(length) + 1));
  log[0] = 0;
  get(object, length, nullptr, log);
  log[length] = 0;
  return log;
}

const char *const uniform_names[LOC_POINT] = {
    "centering", "center", "radius", "aspect", "julia", "count", "inflection"};

void window_hints() {
  glfwWindowHint(GLFW_CLIENT_API, GLFW_OPENGL_API);
  glfwWindowHint(GLFW_CONTEXT_VERSION_MAJOR, 4);
  glfwWindowHint(GLFW_CONTEXT_VERSION_MINOR, 0);
  glfwWindowHint(GLFW_OPENGL_PROFILE, GLFW_OPENGL_CORE_PROFILE);
  glfwWindowHint(GLFW_OPENGL_FORWARD_COMPAT, GL_TRUE);
  glfwWindowHint(GLFW_RESIZABLE, GL_FALSE);
}

static const char *stage_name(GLenum type) {
  switch (type) {
    case GL_VERTEX_SHADER: return "vertex";
    case GL_COMPUTE_SHADER: return "compute";
    case GL_FRAGMENT_SHADER: return "fragment";
    default: return "unknown";
  }
}

void debug_shader(GLuint shader, GLenum type, const char *source) {
  GLint status = 0, length = 0;
  glGetShaderiv(shader, GL_COMPILE_STATUS, &status);
  glGetShaderiv(shader, GL_INFO_LOG_LENGTH, &length);
  char *log = fetch_log(shader, length, glGetShaderInfoLog);
  if ((log && log[0]) || !status)
    std::fprintf(stderr, "%s shader compile info:\n%s\nshader source:\n%s",
                 stage_name(type), log ? log : "(no info log)",
                 source ? source : "(no source)");
  std::free(log);
}

static void add_stage(GLuint program, GLenum type, const char *source) {
  GLuint shader = glCreateShader(type);
  glShaderSource(shader, 1, &source, nullptr);
  glCompileShader(shader);
  debug_shader(shader, type, source);
  glAttachShader(program, shader);
  glDeleteShader(shader);
}

void build_program(const char *vert_source, const char *frag_source) {
  GLuint program = glCreateProgram();
  add_stage(program, GL_VERTEX_SHADER, vert_source);
  add_stage(program, GL_FRAGMENT_SHADER, frag_source);
  glLinkProgram(program);
  GLint status = 0, length = 0;
  glGetProgramiv(program, GL_LINK_STATUS, &status);
  glGetProgramiv(program, GL_INFO_LOG_LENGTH, &length);
  char *log = fetch_log(program, length, glGetProgramInfoLog);
  if ((log && log[0]) || !status)
    std::fprintf(stderr, "program link info:\n%s", log ? log : "(no info log)");
  std::free(log);
  glUseProgram(program);
  for (int i = 0; i < LOC_POINT; ++i)
    S.locations[i] = glGetUniformLocation(program, uniform_names[i]);
  S.locations[LOC_POINT] = glGetAttribLocation(program, "point");
}

void create_renderer() {
  build_program(render_vert, render_frag);
  upload_state();
  create_quad();
  create_framebuffer();
}

void create_quad() {
  static const GLfloat corners[8] = {-1, -1, 1, -1, -1, 1, 1, 1};
  GLuint vao = 0, buffer = 0;
  glGenVertexArrays(1, &vao);
  glBindVertexArray(vao);
  glGenBuffers(1, &buffer);
  glBindBuffer(GL_ARRAY_BUFFER, buffer);
  glBufferData(GL_ARRAY_BUFFER, sizeof corners, corners, GL_STATIC_DRAW);
  GLuint point = GLuint(S.locations[LOC_POINT]);
  glVertexAttribPointer(point, 2, GL_FLOAT, GL_FALSE, 0, nullptr);
  glEnableVertexAttribArray(point);
}

void create_framebuffer() {
  GLuint colour = 0;
  glGenRenderbuffers(1, &colour);
  glBindRenderbuffer(GL_RENDERBUFFER, colour);
  glRenderbufferStorage(GL_RENDERBUFFER, GL_RGBA8, S.width, S.height);
  glGenFramebuffers(1, &S.framebuffer);
  glBindFramebuffer(GL_FRAMEBUFFER, S.framebuffer);
  glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0,
                            GL_RENDERBUFFER, colour);
  // Reads (images) always come from the offscreen frame.
  glBindFramebuffer(GL_DRAW_FRAMEBUFFER, 0);
}

void draw() {
  glBindFramebuffer(GL_DRAW_FRAMEBUFFER, S.framebuffer);
  glDrawArrays(GL_TRIANGLE_STRIP, 0, 4);
  glBindFramebuffer(GL_DRAW_FRAMEBUFFER, 0);
  glBlitFramebuffer(0, 0, S.width, S.height, 0, 0, S.width, S.height,
                    GL_COLOR_BUFFER_BIT, GL_NEAREST);
}
