// Timings of the explorer against one real 1280 x 720 window with an OpenGL
// 4.0 core context, set up by the program's own start-up code:
//  - one frame (draw, then glFinish) at fixed scenes, each beside the same
//    shader pair run by a bare program of the benchmark's own, so the cost of
//    the program's offscreen frame and its blit to the window shows as a ratio;
//  - one playback step at 512 points, on the processor;
//  - frames per second drawing alone and recording (every frame written as a
//    PPM image), so the cost of writing images shows as a ratio.
// It only reports: it fails only when it cannot open its window.
#include "animation.h"
#include "export.h"
#include "render.h"
#include "state.h"
#include "window.h"

#include <GLFW/glfw3.h>
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <random>
#include <string>
#include <system_error>
#include <vector>

namespace {

namespace fs = std::filesystem;
using steady = std::chrono::steady_clock;

// Timed repetitions.  A frame with 512 folds takes about a second under a
// software renderer on two cores, so the heavy scenes run only a few frames;
// the whole run stays near half a minute there.
const int light_frames = 20;
const int heavy_frames = 5;
const int fps_frames = 120;
const double step_seconds = 0.5;

GLFWwindow *window;
GLuint app_program, app_vao;

struct scene {
  const char *name;
  const char *about;
  std::vector<dvec2> points;  // oldest first, as keyframes hold them
  int frames;
};

// Points with both coordinates uniform in [-2, 2), the same on every run and
// every standard library (the raw 32-bit generator output is mapped here).
std::vector<dvec2> random_points(size_t n, uint32_t seed) {
  std::mt19937 generator(seed);
  std::vector<dvec2> points(n);
  for (dvec2 &p : points) {
    double x = double(generator()) / 4294967296.0 * 4.0 - 2.0;
    double y = double(generator()) / 4294967296.0 * 4.0 - 2.0;
    p = dvec2(x, y);
  }
  return points;
}

// A scene where almost every pixel escapes at once: the frame rates use it,
// and beside the others it shows the program's own share of a frame best.
const scene cheap = {"dust", "one point (1, 1): Julia dust, cheap", {dvec2(1.0, 1.0)},
                     light_frames};

// Almost every pixel of the fold scenes overflows to NaN during the folds: the
// shader runs all the folds, then stops the iteration at once.
std::vector<scene> &scenes() {
  static std::vector<scene> list = {
      cheap,
      {"home", "home view, no points (the Mandelbrot set)", {}, light_frames},
      {"julia_1", "one point (-0.123, 0.745): a connected Julia set", {dvec2(-0.123, 0.745)},
       light_frames},
      {"folds_64", "64 points, seed 1", random_points(64, 1), heavy_frames},
      {"folds_512", "512 points, seed 1", random_points(512, 1), heavy_frames},
  };
  return list;
}

// Mean seconds per timed repetition, by benchmark, for the summary.
std::map<std::string, double> seconds;
std::map<std::string, double> interior;
std::map<std::string, std::vector<unsigned char>> bare_images;

// As src/main.cpp starts the program, without the input callbacks; the swap
// interval is 0 so frame rates show the work, not the display's refresh.
void open_bench_window() {
  init_state();
  window = open_window("creasewell bench", true);
  glfwSwapInterval(0);
  init_view();
  create_renderer();
  GLint value = 0;
  glGetIntegerv(GL_CURRENT_PROGRAM, &value);
  app_program = GLuint(value);
  glGetIntegerv(GL_VERTEX_ARRAY_BINDING, &value);
  app_vao = GLuint(value);
}

// The bindings draw() relies on: the program's shader pair and quad, the
// window as draw target, the offscreen frame as read source.
void restore_program_bindings() {
  glUseProgram(app_program);
  glBindVertexArray(app_vao);
  glBindFramebuffer(GL_DRAW_FRAMEBUFFER, 0);
  glBindFramebuffer(GL_READ_FRAMEBUFFER, S.framebuffer);
}

// The view as after start-up, then the scene's points, all uploaded.
void show(const scene &s) {
  restore_program_bindings();
  init_state();
  init_view();
  upload_state();
  load_inflections(s.points);
}

std::vector<unsigned char> read_frame(GLuint framebuffer) {
  std::vector<unsigned char> rgb(size_t(S.width) * size_t(S.height) * 3);
  glBindFramebuffer(GL_READ_FRAMEBUFFER, framebuffer);
  glReadPixels(0, 0, S.width, S.height, GL_RGB, GL_UNSIGNED_BYTE, rgb.data());
  glBindFramebuffer(GL_READ_FRAMEBUFFER, S.framebuffer);
  return rgb;
}

// Share of pixels coloured as inside the set: they ran all 1024 iterations.
double red_share(const std::vector<unsigned char> &rgb) {
  size_t red = 0;
  for (size_t i = 0; i + 2 < rgb.size(); i += 3)
    if (rgb[i] == 255 && rgb[i + 1] == 0 && rgb[i + 2] == 0) ++red;
  return double(red) / double(rgb.size() / 3);
}

double since(steady::time_point start) {
  return std::chrono::duration<double>(steady::now() - start).count();
}

// The bare program: the same two stages, its own quad and frame of the
// window's size, nothing else.
struct {
  GLuint program = 0, vao = 0, framebuffer = 0;
} bare;

GLuint compile(GLenum type, const char *source) {
  GLuint shader = glCreateShader(type);
  glShaderSource(shader, 1, &source, nullptr);
  glCompileShader(shader);
  GLint status = 0;
  glGetShaderiv(shader, GL_COMPILE_STATUS, &status);
  if (!status) std::fprintf(stderr, "creasewell_bench: bare shader does not compile\n");
  return shader;
}

void make_bare() {
  bare.program = glCreateProgram();
  GLuint vert = compile(GL_VERTEX_SHADER, render_vert);
  GLuint frag = compile(GL_FRAGMENT_SHADER, render_frag);
  glAttachShader(bare.program, vert);
  glAttachShader(bare.program, frag);
  glLinkProgram(bare.program);
  glDeleteShader(vert);
  glDeleteShader(frag);
  GLint status = 0;
  glGetProgramiv(bare.program, GL_LINK_STATUS, &status);
  if (!status) std::fprintf(stderr, "creasewell_bench: bare program does not link\n");

  static const GLfloat corners[8] = {-1, -1, 1, -1, -1, 1, 1, 1};
  GLuint buffer = 0;
  glGenVertexArrays(1, &bare.vao);
  glBindVertexArray(bare.vao);
  glGenBuffers(1, &buffer);
  glBindBuffer(GL_ARRAY_BUFFER, buffer);
  glBufferData(GL_ARRAY_BUFFER, sizeof corners, corners, GL_STATIC_DRAW);
  GLuint point = GLuint(glGetAttribLocation(bare.program, "point"));
  glVertexAttribPointer(point, 2, GL_FLOAT, GL_FALSE, 0, nullptr);
  glEnableVertexAttribArray(point);

  GLuint colour = 0;
  glGenRenderbuffers(1, &colour);
  glBindRenderbuffer(GL_RENDERBUFFER, colour);
  glRenderbufferStorage(GL_RENDERBUFFER, GL_RGBA8, S.width, S.height);
  glGenFramebuffers(1, &bare.framebuffer);
  glBindFramebuffer(GL_FRAMEBUFFER, bare.framebuffer);
  glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_RENDERBUFFER, colour);
  restore_program_bindings();
}

// The values S holds, into the bare program.
void bare_uniforms() {
  auto at = [](const char *name) { return glGetUniformLocation(bare.program, name); };
  glUniform1i(at("centering"), S.centering ? 1 : 0);
  glUniform2dv(at("center"), 1, &S.center.x);
  glUniform2dv(at("radius"), 1, &S.radius.x);
  glUniform2dv(at("aspect"), 1, &S.aspect.x);
  glUniform1i(at("julia"), S.julia ? 1 : 0);
  glUniform1i(at("count"), S.count);
  if (S.count > 0)
    glUniform2dv(at("inflection"), S.count, &S.inflection[MAXCOUNT - S.count].x);
}

void bare_frame(benchmark::State &state, const scene *s) {
  show(*s);
  glUseProgram(bare.program);
  bare_uniforms();
  glBindVertexArray(bare.vao);
  glBindFramebuffer(GL_DRAW_FRAMEBUFFER, bare.framebuffer);
  glDrawArrays(GL_TRIANGLE_STRIP, 0, 4);  // untimed first frame
  glFinish();
  bare_images[s->name] = read_frame(bare.framebuffer);
  double total = 0;
  for (auto _ : state) {
    steady::time_point start = steady::now();
    glDrawArrays(GL_TRIANGLE_STRIP, 0, 4);
    glFinish();
    double t = since(start);
    state.SetIterationTime(t);
    total += t;
  }
  seconds[std::string("bare ") + s->name] = total / double(state.iterations());
  restore_program_bindings();
}

void program_frame(benchmark::State &state, const scene *s) {
  show(*s);
  draw();  // untimed first frame
  glFinish();
  std::vector<unsigned char> image = read_frame(S.framebuffer);
  double total = 0;
  for (auto _ : state) {
    steady::time_point start = steady::now();
    draw();
    glFinish();
    double t = since(start);
    state.SetIterationTime(t);
    total += t;
  }
  const double mean = total / double(state.iterations());
  seconds[std::string("program ") + s->name] = mean;
  interior[s->name] = red_share(image);
  state.counters["interior"] = interior[s->name];
  auto b = seconds.find(std::string("bare ") + s->name);
  if (b != seconds.end()) {
    state.counters["program/bare"] = mean / b->second;
    state.counters["extra_ms"] = (mean - b->second) * 1e3;
  }
  auto i = bare_images.find(s->name);
  if (i != bare_images.end()) state.counters["same_image"] = i->second == image ? 1 : 0;
}

void playback_step(benchmark::State &state) {
  show(scenes()[0]);
  for (uint32_t seed = 2; seed < 6; ++seed) S.keyframes.push_back(random_points(512, seed));
  double total = 0;
  for (auto _ : state) {
    steady::time_point start = steady::now();
    play_step();
    double t = since(start);
    state.SetIterationTime(t);
    total += t;
  }
  seconds["playback step"] = total / double(state.iterations());
  state.counters["points"] = S.count;
  S.keyframes.clear();
  S.phase = 0.0;
  reset_inflections();
}

void drawing_fps(benchmark::State &state) {
  show(cheap);
  draw();  // untimed first frame
  glfwSwapBuffers(window);
  glFinish();
  double total = 0;
  for (auto _ : state) {
    steady::time_point start = steady::now();
    draw();
    glfwSwapBuffers(window);
    glFinish();
    double t = since(start);
    state.SetIterationTime(t);
    total += t;
  }
  seconds["drawing"] = total / double(state.iterations());
  state.counters["fps"] = double(state.iterations()) / total;
}

// Removes every file of the folder; the number removed.
int empty_folder(const fs::path &folder) {
  int removed = 0;
  std::error_code error;
  for (const fs::directory_entry &entry : fs::directory_iterator(folder, error))
    if (fs::remove(entry.path(), error)) ++removed;
  return removed;
}

// save_screenshot() writes into the current folder and reports each image on
// stderr: the frames are written into a scratch folder, each image removed
// as soon as it is written, and stderr goes to /dev/null meanwhile.
void recording_fps(benchmark::State &state) {
  std::error_code error;
  const fs::path home = fs::current_path(error);
  std::string pattern = (fs::temp_directory_path(error) / "creasewell_bench_XXXXXX").string();
  if (!mkdtemp(pattern.data())) {
    state.SkipWithError("cannot create a scratch folder");
    for (auto _ : state) {
    }
    return;
  }
  const fs::path scratch = pattern;
  fs::current_path(scratch, error);
  std::fflush(stderr);
  const int saved_stderr = dup(2);
  const int null = open("/dev/null", O_WRONLY);
  if (null >= 0) {
    dup2(null, 2);
    close(null);
  }

  show(cheap);
  S.image_index = 0;
  draw();  // untimed first frame
  glfwSwapBuffers(window);
  save_screenshot();
  empty_folder(scratch);
  double total = 0;
  int written = 0;
  for (auto _ : state) {
    steady::time_point start = steady::now();
    draw();
    glfwSwapBuffers(window);
    save_screenshot();
    double t = since(start);
    state.SetIterationTime(t);
    total += t;
    written += empty_folder(scratch);
  }

  std::fflush(stderr);
  if (saved_stderr >= 0) {
    dup2(saved_stderr, 2);
    close(saved_stderr);
  }
  fs::current_path(home, error);
  fs::remove_all(scratch, error);
  seconds["recording"] = total / double(state.iterations());
  state.counters["fps"] = double(state.iterations()) / total;
  state.counters["images"] = written;
  if (written != state.iterations())
    std::fprintf(stderr, "creasewell_bench: %d of %lld images were written\n", written,
                 static_cast<long long>(state.iterations()));
}

double lookup(const std::string &name) {
  auto i = seconds.find(name);
  return i == seconds.end() ? 0.0 : i->second;
}

void summary() {
  std::printf("\ncreasewell summary (means of the timed repetitions)\n\n");
  std::printf("%-10s %11s %9s %13s %9s %9s\n", "scene", "program ms", "bare ms",
              "program/bare", "extra ms", "interior");
  for (const scene &s : scenes()) {
    const double p = lookup(std::string("program ") + s.name);
    const double b = lookup(std::string("bare ") + s.name);
    if (p == 0.0 && b == 0.0) continue;
    std::printf("%-10s %11.2f %9.2f %13.3f %9.2f %8.1f%%   %s\n", s.name, p * 1e3, b * 1e3,
                b > 0 ? p / b : 0.0, (p - b) * 1e3, interior[s.name] * 100, s.about);
  }
  if (const double t = lookup("playback step"))
    std::printf("\nplayback step, 4 keyframes of 512 points: %.2f us\n", t * 1e6);
  const double d = lookup("drawing"), r = lookup("recording");
  if (d > 0 || r > 0) {
    std::printf("\nsequence of %d frames, scene %s\n", fps_frames, cheap.name);
    if (d > 0) std::printf("drawing   (draw, swap, glFinish):        %8.1f fps\n", 1 / d);
    if (r > 0) std::printf("recording (draw, swap, save_screenshot): %8.1f fps\n", 1 / r);
    if (d > 0 && r > 0) std::printf("drawing fps / recording fps: %.2f\n", r / d);
  }
}

}  // namespace

int main(int argc, char **argv) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  open_bench_window();
  make_bare();
  benchmark::AddCustomContext("GL_RENDERER",
                              reinterpret_cast<const char *>(glGetString(GL_RENDERER)));
  benchmark::AddCustomContext("GL_VERSION",
                              reinterpret_cast<const char *>(glGetString(GL_VERSION)));

  for (const scene &s : scenes()) {
    benchmark::RegisterBenchmark((std::string("frame/bare/") + s.name).c_str(), bare_frame, &s)
        ->Iterations(s.frames)->UseManualTime()->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark((std::string("frame/program/") + s.name).c_str(),
                                 program_frame, &s)
        ->Iterations(s.frames)->UseManualTime()->Unit(benchmark::kMillisecond);
  }
  benchmark::RegisterBenchmark("playback_step/512", playback_step)
      ->MinTime(step_seconds)->UseManualTime()->Unit(benchmark::kMicrosecond);
  benchmark::RegisterBenchmark("sequence/drawing", drawing_fps)
      ->Iterations(fps_frames)->UseManualTime()->Unit(benchmark::kMillisecond);
  benchmark::RegisterBenchmark("sequence/recording", recording_fps)
      ->Iterations(fps_frames)->UseManualTime()->Unit(benchmark::kMillisecond);

  benchmark::RunSpecifiedBenchmarks();
  summary();
  benchmark::Shutdown();
  glfwDestroyWindow(window);
  glfwTerminate();
  return 0;
}
