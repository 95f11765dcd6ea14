// creasewell-render: stills and loops of a session at any size, without a
// window or OpenGL.  Options, then the session, then each frame of the loop
// (or the one still) rendered band by band on the processor and streamed to
// its encoder, into a file that takes its name only when complete.
#include "common/image_writer.h"
#include "common/inflections.h"
#include "common/interpolation.h"
#include "common/session.h"
#include "engine/engine.h"

#include <CLI/CLI.hpp>

#include <algorithm>
#include <chrono>
#include <climits>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <future>
#include <new>
#include <string>
#include <system_error>
#include <vector>

#ifdef _WIN32
#include <fcntl.h>
#include <io.h>
#define isatty _isatty
#define fileno _fileno
#else
#include <unistd.h>
#endif

using glm::dvec2;

namespace {

const char usage[] = "usage: creasewell-render [OPTIONS] SESSION (--help for all options)";

struct options {
  std::string session;
  int width = 1280, height = 720;
  int samples = 1;
  bool loop = false;
  int first = 0, end = -1;  // --frames A:B; end -1: to the end of the loop
  std::string output;
  int threads = 0;
  bool quiet = false;
};

// The name of frame `number` from a pattern holding one printf-style integer
// field (%d, %06d, %-4i, %u ...; %% for a percent sign).  The pattern is the
// user's text: it is parsed here and never handed to printf.
struct pattern {
  std::string before, after;
  bool zero = false, left = false;
  int width = 0;
};

bool parse_pattern(const std::string &text, pattern *p) {
  int fields = 0;
  std::string *part = &p->before;
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] != '%') {
      *part += text[i];
      continue;
    }
    if (i + 1 < text.size() && text[i + 1] == '%') {
      *part += '%';
      ++i;
      continue;
    }
    size_t j = i + 1;
    for (; j < text.size() && (text[j] == '0' || text[j] == '-'); ++j)
      (text[j] == '0' ? p->zero : p->left) = true;
    int width = 0;
    for (; j < text.size() && text[j] >= '0' && text[j] <= '9' && width < 100; ++j)
      width = width * 10 + (text[j] - '0');
    if (j >= text.size() || (text[j] != 'd' && text[j] != 'i' && text[j] != 'u') || width > 64)
      return false;
    p->width = width;
    part = &p->after;
    ++fields;
    i = j;
  }
  return fields == 1;
}

std::string frame_name(const pattern &p, int number) {
  std::string digits = std::to_string(number);
  std::string padding(digits.size() < size_t(p.width) ? size_t(p.width) - digits.size() : 0,
                      p.zero && !p.left ? '0' : ' ');
  return p.before + (p.left ? digits + padding : padding + digits) + p.after;
}

bool parse_size(const std::string &text, int *width, int *height) {
  int w = 0, h = 0;
  char x = 0, rest = 0;
  if (std::sscanf(text.c_str(), "%d%c%d%c", &w, &x, &h, &rest) != 3 || x != 'x') return false;
  if (text.find_first_not_of("0123456789x") != std::string::npos) return false;
  if (w < 1 || w > 32768 || h < 1 || h > 32768) return false;
  *width = w;
  *height = h;
  return true;
}

bool parse_frames(const std::string &text, int *first, int *end) {
  long a = -1, b = -1;
  char colon = 0, rest = 0;
  if (text.find_first_not_of("0123456789:") != std::string::npos) return false;
  if (std::sscanf(text.c_str(), "%ld%c%ld%c", &a, &colon, &b, &rest) != 3 || colon != ':')
    return false;
  if (a < 0 || b <= a || b > INT_MAX) return false;
  *first = int(a);
  *end = int(b);
  return true;
}

[[noreturn]] void bad_option(const std::string &what) {
  std::fprintf(stderr, "creasewell-render: %s\n%s\n", what.c_str(), usage);
  std::exit(2);
}

options parse(int argc, char **argv) {
  options o;
  std::string size, frames;
  CLI::App app{"Renders stills and loops of a creasewell session on the processor.",
               "creasewell-render"};
  app.add_option("SESSION", o.session, "a session file or a point dump")->required();
  app.add_option("--size", size, "the image size WxH, each side 1 to 32768 (default 1280x720)");
  app.add_option("--supersample", o.samples,
                 "N x N samples per pixel, N from 1 to 16 (default 1)");
  app.add_flag("--loop", o.loop, "render the keyframe loop, as SHIFT+V records it");
  app.add_option("--frames", frames, "with --loop: frames A to B - 1 only (A:B)");
  app.add_option("-o,--output", o.output,
                 "the still's file (default creasewell.png); with --loop a pattern with one"
                 " integer field (default creasewell_%06d.png); .png, .ppm, or - for PPM"
                 " on standard output");
  app.add_option("--threads", o.threads, "threads to render on (default: every core)");
  app.add_flag("--quiet", o.quiet, "print nothing but errors");
  app.set_version_flag("--version", "creasewell-render " CREASEWELL_VERSION);
  try {
    app.parse(argc, argv);
  } catch (const CLI::Success &e) {  // --help, --version
    std::exit(app.exit(e));
  } catch (const CLI::ParseError &e) {
    bad_option(e.what());
  }
  if (!size.empty() && !parse_size(size, &o.width, &o.height))
    bad_option("--size: '" + size + "' is not WxH with each side 1 to 32768");
  if (o.samples < 1 || o.samples > 16)
    bad_option("--supersample: " + std::to_string(o.samples) + " is not from 1 to 16");
  if (!frames.empty() && !o.loop) bad_option("--frames: only with --loop");
  if (!frames.empty() && !parse_frames(frames, &o.first, &o.end))
    bad_option("--frames: '" + frames + "' is not A:B with 0 <= A < B");
  if (o.threads < 0 || o.threads > 4096)
    bad_option("--threads: " + std::to_string(o.threads) + " is not a number of threads");
  if (o.output.empty()) o.output = o.loop ? "creasewell_%06d.png" : "creasewell.png";
  image_format format;
  if (!image_format_of(o.output, &format))
    bad_option("--output: '" + o.output + "' does not end in .png or .ppm, and is not -");
  pattern p;
  if (o.loop && o.output != "-" && !parse_pattern(o.output, &p))
    bad_option("--output: '" + o.output + "' does not hold exactly one integer field (%d)");
  return o;
}

// SIGINT and SIGTERM end the run between two bands, and the image under way
// is given up, so only complete images stand.
volatile std::sig_atomic_t stop_signal = 0;
void stopcb(int signal) { stop_signal = signal; }

struct progress {
  bool bar, quiet;
  int frames, rows;
  int frames_done;
  std::chrono::steady_clock::time_point start, shown;
};

double seconds_since(std::chrono::steady_clock::time_point t) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - t).count();
}

void show_bar(progress &p, int rows_done, bool last) {
  if (!p.bar || p.quiet) return;
  if (!last && seconds_since(p.shown) < 0.1) return;
  p.shown = std::chrono::steady_clock::now();
  const double done = (p.frames_done + double(rows_done) / p.rows) / p.frames;
  const double elapsed = seconds_since(p.start);
  const double rate = elapsed > 0 ? (p.frames_done + double(rows_done) / p.rows) / elapsed : 0;
  const double left = done > 0 ? elapsed * (1 - done) / done : 0;
  char bar[31];
  const int filled = int(done * 30);
  for (int i = 0; i < 30; ++i) bar[i] = i < filled ? '#' : '.';
  bar[30] = 0;
  std::fprintf(stderr, "\r[%s] frame %d/%d, rows %d/%d, %.2f frames/s, %d:%02d left ", bar,
               p.frames_done + (last ? 0 : 1), p.frames, rows_done, p.rows, rate,
               int(left) / 60, int(left) % 60);
  if (last) std::fputc('\n', stderr);
  std::fflush(stderr);
}

// Renders one image band by band, each band encoded while the next renders.
bool render_image(const options &o, const fractal &f, const std::string &name,
                  progress &p, image_writer &w) {
  image_format format;
  image_format_of(name, &format);
  if (!image_begin(w, name, format, o.width, o.height)) return false;
  // Bands of about a million samples: enough work for every thread and few
  // calls a frame, and never more than a few megabytes of rows at once.
  const long per_row = long(o.width) * o.samples * o.samples;
  const int rows_per_band = int(std::max(1L, std::min(long(o.height), (1L << 20) / per_row + 1)));
  const int band = std::min(o.height, std::max(rows_per_band, 8));
  const std::ptrdiff_t stride = std::ptrdiff_t(o.width) * 3;
  // Kept from frame to frame: fresh pages for every frame cost a loop of
  // small frames as much as rendering them.
  static std::vector<unsigned char> buffers[2];
  for (std::vector<unsigned char> &b : buffers) b.resize(size_t(stride) * size_t(band));
  std::future<bool> encoded;
  int k = 0;
  for (int y = 0; y < o.height; y += band, ++k) {
    const int rows = o.height - y < band ? o.height - y : band;
    unsigned char *rgb = buffers[k % 2].data();
    render_tile(f, {o.width, o.height, 0, y, o.width, rows, o.samples, false, rgb, stride},
                o.threads);
    if (encoded.valid() && !encoded.get()) return false;
    if (stop_signal) return false;
    const auto encode = [&w, rgb, rows, &o, stride] {
      return image_rows(w, rgb, rows, o.width, stride);
    };
    // Where no thread can be started for it, the band is encoded here, when
    // the next one has been rendered: the same bytes in the same order.
    try {
      encoded = std::async(std::launch::async, encode);
    } catch (const std::system_error &) {
      encoded = std::async(std::launch::deferred, encode);
    }
    show_bar(p, y + rows, false);
  }
  if (encoded.valid() && !encoded.get()) return false;
  return !stop_signal && image_end(w);
}

}  // namespace

int main(int argc, char **argv) {
  const options o = parse(argc, argv);

  session s;
  std::string reason;
  if (!read_session(o.session, s, reason)) {
    std::fprintf(stderr, "creasewell-render: cannot open session '%s': %s\n",
                 o.session.c_str(), reason.c_str());
    return 1;
  }

  // The frames of the loop exactly as a recording makes them: the images
  // SHIFT+V would write at the session's speed, image k at the phase after
  // k + 1 playback steps from a freshly opened session's phase 0.
  const int n = int(s.keyframes.size());
  int total = 1;
  double speed = s.speed;
  if (o.loop) {
    const double images = sequence_images(n, s.speed);
    if (!(images <= double(INT_MAX))) {
      std::fprintf(stderr, "creasewell-render: a loop of %.0f frames is too long to number\n",
                   images);
      return 1;
    }
    speed = loop_speed(n, int(images));
    // A recording always writes its first image.
    total = images < 1 ? 1 : int(images);
  }
  const int first = o.first, end = o.end < 0 ? total : o.end;
  if (end > total) bad_option("--frames: the loop has " + std::to_string(total) + " frames");

#ifdef _WIN32
  if (o.output == "-") _setmode(_fileno(stdout), _O_BINARY);
#endif
  std::signal(SIGINT, stopcb);
  std::signal(SIGTERM, stopcb);

  pattern names;
  if (o.loop && o.output != "-") parse_pattern(o.output, &names);
  progress p{isatty(fileno(stderr)) != 0, o.quiet, end - first, o.height, 0,
             std::chrono::steady_clock::now(), {}};
  static dvec2 stack[MAXCOUNT];
  const dvec2 aspect(double(o.width) / double(o.height), 1.0);
  double phase = 0.0;
  if (n > 0 && o.loop)
    for (int k = 0; k < first; ++k) phase = next_phase(phase, speed, n);
  for (int k = first; k < end; ++k) {
    int count = int(s.points.size());
    store_oldest_first(stack, 0, s.points);
    if (o.loop && n > 0) {
      phase = next_phase(phase, speed, n);
      count = interpolate(s.keyframes, phase, stack);
    }
    const fractal f = picture_of(s.center, s.radius, aspect, s.julia, s.centering, stack, count);
    const std::string name = !o.loop || o.output == "-" ? o.output : frame_name(names, k);
    image_writer w;
    bool written = false;
    // No memory left (an address-space limit that the threads' stacks took
    // the last of): the image is given up like any that cannot be written,
    // not left behind as a temporary file by an abort.
    try {
      written = render_image(o, f, name, p, w);
    } catch (const std::bad_alloc &) {
      w.reason = "out of memory";
    }
    if (!written) {
      if (stop_signal) {
        image_abandon(w);
        if (p.bar && !o.quiet) std::fputc('\n', stderr);
        return 128 + int(stop_signal);
      }
      image_abandon(w);
      if (p.bar && !o.quiet) std::fputc('\n', stderr);
      std::fprintf(stderr, "creasewell-render: cannot write '%s': %s\n", name.c_str(),
                   w.reason.c_str());
      return 1;
    }
    ++p.frames_done;
    if (p.bar) show_bar(p, 0, k + 1 == end);
    else if (!o.quiet) std::fprintf(stderr, "wrote '%s'\n", name.c_str());
  }
  return 0;
}
