// creasewell-render: stills, loops and zooms of a session at any size,
// without a window or OpenGL.  Options, then the session, then each frame
// of the loop or the zoom (or the one still) rendered band by band on the
// processor and streamed to its encoder, into a file that takes its name
// only when complete.
#include "options.h"
#include "progress.h"
#include "zoom.h"

#include "common/exits.h"
#include "common/image_writer.h"
#include "common/inflections.h"
#include "common/interpolation.h"
#include "common/message.h"
#include "common/session.h"
#include "engine/deep.h"
#include "engine/engine.h"

#include <algorithm>
#include <chrono>
#include <climits>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <future>
#include <string>
#include <system_error>
#include <vector>

#ifdef _WIN32
#include <fcntl.h>
#include <io.h>
#endif

using glm::dvec2;

namespace {

// More frames than this are a slip (a speed of 1e-9 makes two billion),
// unless --frames picks the part to render.
const int most_frames = 1000000;

// A signal (exits.h) ends the run between two bands, and the image under
// way is given up, so only complete images stand.  An encoder stuck on a
// consumer that does not read (a paused ffmpeg) ends it at once.
bool encoded_well(std::future<bool> &encoded) {
  for (;;) {
    const std::future_status status = encoded.wait_for(std::chrono::milliseconds(100));
    if (status != std::future_status::timeout) return encoded.get();
    if (stop_signal) {
      remove_unfinished();
      std::_Exit(128 + int(stop_signal));
    }
  }
}

// The engine's stop, which a signal sets (stop_on_signals): a deep frame's
// reference orbit and its table of linear runs take seconds at the highest
// limits, and the engine leaves them, and the rows not begun, undone.
frame_watch watch;

// How messages name an image: "-" is standard output.
std::string shown(const std::string &name) { return name == "-" ? "standard output" : quote(name); }

// Renders one image band by band, each band encoded while the next renders.
bool render_image(const options &o, const view &v, reference_cache &cache,
                  const std::string &name, progress &p, image_writer &w) {
  image_format format;
  image_format_of(name, &format);
  if (!image_begin(w, name, format, o.width, o.height)) return false;
  // Bands of about a million samples at the first limit: enough work for
  // every thread and few calls a frame, and never more than a few
  // megabytes of rows at once.  A higher limit makes them as much thinner,
  // down to a row, since a signal ends the run only between two bands.
  const long long per_row = (long long)o.width * o.samples * o.samples * (v.iterations / MIN_ITERATIONS);
  const int rows_per_band = int(std::max(1LL, std::min((long long)o.height, (1LL << 20) / per_row + 1)));
  const int band = std::min(o.height, std::max(rows_per_band, v.iterations > MIN_ITERATIONS ? 1 : 8));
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
    tile t = {o.width, o.height, 0, y, o.width, rows, o.samples, false, rgb, stride};
    t.watch = &watch;
    render_view(v, t, o.threads, &cache);
    if (encoded.valid() && !encoded_well(encoded)) return false;
    if (stop_signal) return false;
    const auto encode = [&w, rgb, rows, &o, stride] { return image_rows(w, rgb, rows, o.width, stride); };
    // Where no thread can be started for it, the band is encoded here, when
    // the next one has been rendered: the same bytes in the same order.
    try {
      encoded = std::async(std::launch::async, encode);
    } catch (const std::system_error &) {
      encoded = std::async(std::launch::deferred, encode);
    }
    show_bar(p, y + rows);
  }
  if (encoded.valid() && !encoded_well(encoded)) return false;
  return !stop_signal && image_end(w);
}

// Renders frames o.first to end - 1 of the session; the exit status.
int render(const options &o, const session &s, int end, double speed) {
  const int n = int(s.keyframes.size());
  const bool sequence = o.loop || o.zoom > 0;
  pattern names;
  if (sequence && o.output != "-") parse_pattern(o.output, &names);
  // How long a run of frames is, before its first frame.
  if (sequence && !o.quiet)
    std::fprintf(stderr, "creasewell-render: %d frame%s to write, %d to %d\n", end - o.first,
                 end - o.first == 1 ? "" : "s", o.first, end - 1);
  progress p = start_progress(o.quiet, end - o.first, o.height);
  static point2 stack[MAXCOUNT];
  // One for the whole run: a zoom's frames differ in their radius alone, so
  // a deep frame draws on the reference orbit of the one before while the
  // precision it needs stays (with --zoom-iterations each frame's limit is
  // another, and so is its orbit).
  reference_cache cache;
  bool said_too_deep = false;
  const int last_iterations = o.iterations ? o.iterations : s.view.iterations;
  double phase = 0.0;
  if (n > 0 && o.loop)
    for (int k = 0; k < o.first; ++k) phase = next_phase(phase, speed, n);
  for (int k = o.first; k < end; ++k) {
    std::vector<point2> points = s.view.points;
    if (o.loop && n > 0) {
      phase = next_phase(phase, speed, n);
      points = newest_points(stack, interpolate(s.keyframes, phase, stack));
    }
    glm::dvec2 radius = s.view.radius;
    int iterations = last_iterations;
    if (o.zoom > 0) {
      radius = zoom_radius(s.view.radius, k, o.zoom);
      if (o.zoom_iterations) iterations = zoom_iterations(last_iterations, k, o.zoom);
    }
    const view v = make_view(s.view.center, radius, std::move(points), s.view.julia, s.view.centering, iterations);
    if (!said_too_deep && !o.quiet && depth_of(v, o.height).kind == TOO_DEEP) {
      // Drawn all the same, as deep as can be: the frames are all there.
      std::fprintf(stderr, "creasewell-render: too deep to draw here\n");
      said_too_deep = true;
    }
    const std::string name = !sequence || o.output == "-" ? o.output : frame_name(names, k);
    image_writer w;
    if (!render_image(o, v, cache, name, p, w)) {
      image_abandon(w);
      end_progress(p);
      if (stop_signal) return 128 + int(stop_signal);
      std::fprintf(stderr, "creasewell-render: cannot write %s: %s\n", shown(name).c_str(),
                   w.reason.c_str());
      return 1;
    }
    frame_done(p, name != "-" ? shown(name)
                  : sequence ? "frame " + std::to_string(k) + " to standard output"
                           : "the image to standard output");
  }
  return 0;
}

}  // namespace

int main(int argc, char **argv) {
  watch_exits("creasewell-render");
  try {
    const options o = parse_options(argc, argv);

    session s;
    std::string reason;
    if (!read_session(o.session, s, reason)) {
      std::fprintf(stderr, "creasewell-render: cannot open session %s: %s\n", quote(o.session).c_str(),
                   reason.c_str());
      return 1;
    }

    // The frames of the loop exactly as a recording makes them: the images
    // SHIFT+V would write at the session's speed, image k at the phase after
    // k + 1 playback steps from a freshly opened session's phase 0.
    int total = 1;
    double speed = s.speed;
    if (o.loop) {
      const int n = int(s.keyframes.size());
      const double images = sequence_images(n, s.speed);
      if (!(images <= double(INT_MAX))) {
        std::fprintf(stderr, "creasewell-render: a loop of %.0f frames is too long to number\n", images);
        return 1;
      }
      speed = loop_speed(n, int(images));
      // A recording always writes its first image.
      total = images < 1 ? 1 : int(images);
    }
    // A zoom's frames depend on its length alone, never on the session's
    // keyframes or speed.
    if (o.zoom > 0) total = o.zoom;
    const int end = o.end < 0 ? total : o.end;
    if (end > total)
      bad_option(std::string("--frames: the ") + (o.zoom > 0 ? "zoom" : "loop") + " has " + std::to_string(total) +
                 (total == 1 ? " frame" : " frames"));
    if (o.end < 0 && total > most_frames)
      bad_option("--loop: the loop has " + std::to_string(total) + " frames, more than " +
                 std::to_string(most_frames) + "; pick a part with --frames A:B");

#ifdef _WIN32
    if (o.output == "-") _setmode(_fileno(stdout), _O_BINARY);
#endif
    stop_on_signals(&watch.stop);
    return render(o, s, end, speed);
  } catch (const std::bad_alloc &) {
    // The engine's own working memory (other allocations end in
    // watch_exits' handler).
    out_of_memory();
  } catch (const std::exception &e) {
    // Not expected, but an error all the same, and no file of ours stays
    // behind.
    remove_unfinished();
    std::fprintf(stderr, "creasewell-render: %s\n", printable(e.what()).c_str());
    return 1;
  }
}
