// Timings of deep views (src/engine/deep.h), on the processor alone, no GL:
//  - per scene at 1280 x 720, the reference orbit alone (make_reference), the
//    whole frame with it (render_view, nothing kept) and without it (the
//    reference kept from an untimed frame), and the reference's share;
//  - one perturbed step against one shallow step, both at scenes where every
//    pixel runs all its iterations, on every processor and on one;
//  - the peak resident memory of one frame at the highest iteration limit,
//    in Mandelbrot and in Julia mode, each in a process of its own so that
//    the peak is the frame's and nothing else's.
// It only reports.
#include "common/precise.h"
#include "engine/deep.h"
#include "engine/engine.h"
#include "engine/reference.h"
#include "summary.h"

#include <benchmark/benchmark.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <map>
#include <string>
#include <vector>

namespace {

using steady = std::chrono::steady_clock;

const int width = 1280, height = 720;

double since(steady::time_point start) {
  return std::chrono::duration<double>(steady::now() - start).count();
}

real decimal_of(const std::string &text) {
  real x;
  std::string why;
  if (!parse_decimal(text, x, why)) {
    std::fprintf(stderr, "deep_bench: %s: %s\n", text.c_str(), why.c_str());
    std::exit(1);
  }
  return x;
}

point2 point_of(const std::string &x, const std::string &y) {
  return point2(decimal_of(x), decimal_of(y));
}

// "0.", `zeros` zeros, then `digits`: digits written out in full, so that
// they, not an exponent, give the number its precision.
std::string small(int zeros, const char *digits) {
  return "0." + std::string(size_t(zeros), '0') + digits;
}

view view_of(const point2 &center, double radius, int iterations, std::vector<point2> points = {}) {
  const bool julia = !points.empty();
  return make_view(center, {radius, 0.0}, std::move(points), julia, false, iterations);
}

struct scene {
  std::string name;
  ::view view;
  bool heavy;  // seconds a frame: fewer repetitions, no untimed one
};

// Near i, a Misiurewicz point, the picture has structure at every depth and
// every pixel escapes within 1,024 steps (the picture is the same at every
// limit from there up); a radius or two off i the reference escapes as
// soon, and centred on i itself it never does (i's orbit, i, -1 + i, -i,
// -1 + i, ..., is exact in binary at any precision): a picture of the same
// kind whose reference takes all 65,536 steps, the costliest reference for
// its frame.  The radius near i is turned a little, as the tests' views
// near i are.  Near the Seahorse Valley point at 1e-20 every pixel takes
// more than 8,192 steps and a hundred or so more than 16,384; deeper the
// point lies inside a minibrot of period about 8,000, red at any practical
// limit.
std::vector<scene> &scenes() {
  static std::vector<scene> list = [] {
    std::vector<scene> s;
    const char *sx = "-0.743643887037158704752191506114774";
    const char *sy = "0.131825904205311970493132056385139";
    for (int n : {16384, 65536})
      s.push_back({"seahorse_1e20/" + std::to_string(n), view_of(point_of(sx, sy), 1e-20, n), true});
    struct {
      const char *name;
      int zeros;
      const char *digits;
      double radius;
    } near_i[] = {{"i_1e100", 99, "137", 1e-100}, {"i_1e290", 289, "27", 1e-290}};
    for (const auto &n : near_i) {
      const std::string offset = small(n.zeros, n.digits);
      const point2 at = point_of("-" + offset, "1." + offset.substr(2)), i = point_of("0", "1");
      const glm::dvec2 radius(n.radius, 0.25 * n.radius);
      s.push_back({std::string(n.name) + "/65536", make_view(at, radius, {}, false, false, 65536), false});
      s.push_back({std::string(n.name) + "_on_i/65536", make_view(i, radius, {}, false, false, 65536), false});
    }
    return s;
  }();
  return list;
}

// The all-interior comparison: the shallow benchmark's interior scene
// (inside the main cardioid, every pixel runs all its iterations), and a
// deep view at the same place, 1e-40 off -0.2 and with radius 1e-30, so
// that every pixel is inside and perturbed.
const int interior_iterations = 16384;

view shallow_interior() { return view_of(point2(-0.2, 0.0), 0.05, interior_iterations); }

view deep_interior() {
  return view_of(point_of("-0.2" + std::string(39, '0') + "1", "0"), 1e-30, interior_iterations);
}

// On every processor the whole frame; on one, the middle 160 x 90 of it
// (its pixels' work is the same as the whole frame's, per pixel).
tile tile_for(int threads, std::vector<unsigned char> &rgb) {
  rgb.assign(size_t(width) * height * 3, 0);
  if (threads == 1) return {width, height, 560, 315, 160, 90, 1, false, rgb.data(), width * 3};
  return {width, height, 0, 0, width, height, 1, false, rgb.data(), width * 3};
}

// Pixels coloured as inside the set: they ran all the iterations.
double red_pixels(const std::vector<unsigned char> &rgb) {
  size_t red = 0;
  for (size_t i = 0; i + 2 < rgb.size(); i += 3)
    red += rgb[i] == 255 && rgb[i + 1] == 0 && rgb[i + 2] == 0;
  return double(red);
}

double median(std::vector<double> v) {
  if (v.empty()) return 0.0;
  std::sort(v.begin(), v.end());
  const size_t n = v.size();
  return n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

// Seconds of each timed repetition, by figure, for the summary's medians.
std::map<std::string, std::vector<double>> times;
std::map<std::string, double> figures;

double median_of(const std::string &name) {
  auto i = times.find(name);
  return i == times.end() ? 0.0 : median(i->second);
}

// Runs `work` once untimed unless it is heavy (its first run costs no more
// than the others then), then once per repetition on the wall clock (the
// renderer works on threads of its own).
template <class F>
void timed(benchmark::State &state, const std::string &name, F work, bool heavy = false) {
  if (!heavy) work();
  std::vector<double> &list = times[name];
  list.clear();
  for (auto _ : state) {
    const steady::time_point start = steady::now();
    work();
    const double t = since(start);
    state.SetIterationTime(t);
    list.push_back(t);
  }
  state.counters["median_ms"] = median(list) * 1e3;
}

int bits_of(const view &v) { return depth_of(v, height).bits; }

void reference_time(benchmark::State &state, const scene *s) {
  const int bits = bits_of(s->view);
  std::shared_ptr<const reference> r;
  timed(state, "reference " + s->name, [&] { r = make_reference(s->view, bits); });
  state.counters["bits"] = bits;
  state.counters["steps"] = double(r->first_last);
  figures["bits " + s->name] = bits;
  figures["steps " + s->name] = double(r->first_last);
}

void frame_time(benchmark::State &state, const scene *s) {
  std::vector<unsigned char> rgb;
  const tile t = tile_for(0, rgb);
  timed(state, "frame " + s->name, [&] { render_view(s->view, t, 0); }, s->heavy);
  figures["red " + s->name] = red_pixels(rgb);
  state.counters["red"] = figures["red " + s->name];
}

void pixels_time(benchmark::State &state, const scene *s) {
  std::vector<unsigned char> rgb;
  const tile t = tile_for(0, rgb);
  reference_cache cache;
  // The reference is made and kept here: the frames are the pixels' alone.
  render_view(s->view, t, 0, &cache);
  timed(state, "pixels " + s->name, [&] { render_view(s->view, t, 0, &cache); }, true);
}

// The frame without its reference, by plain perturbation (every step taken
// one by one, BLA off), against which BLA's frames are measured.
void plain_time(benchmark::State &state, const scene *s) {
  std::vector<unsigned char> rgb;
  const tile t = tile_for(0, rgb);
  reference_cache cache;
  render_options steps;
  steps.linear = false;
  render_view(s->view, t, 0, &cache, steps);
  timed(state, "plain " + s->name, [&] { render_view(s->view, t, 0, &cache, steps); }, true);
}

int threads_of(benchmark::State &state) {
  return state.range(0) == 1 ? 1 : engine_threads();
}

// One step against one step: BLA and the cycle stop, which skip steps, are
// off for these two.
const render_options every_step = {false, false};

void shallow_step(benchmark::State &state) {
  const int threads = threads_of(state);
  std::vector<unsigned char> rgb;
  const tile t = tile_for(threads, rgb);
  const view v = shallow_interior();
  const std::string name = "shallow " + std::to_string(threads);
  timed(state, name, [&] { render_view(v, t, threads, nullptr, every_step); });
  figures["pixels " + name] = double(t.w) * t.h;
  state.counters["threads"] = threads;
}

void deep_step(benchmark::State &state) {
  const int threads = threads_of(state);
  std::vector<unsigned char> rgb;
  const tile t = tile_for(threads, rgb);
  const view v = deep_interior();
  if (depth_of(v, height).kind != DEEP) std::fprintf(stderr, "deep_bench: the deep interior is not deep\n");
  // The reference is kept from an untimed frame: the figure is the pixels'.
  reference_cache cache;
  const std::string name = "deep " + std::to_string(threads);
  render_view(v, t, threads, &cache, every_step);
  timed(state, name, [&] { render_view(v, t, threads, &cache, every_step); }, true);
  figures["pixels " + name] = double(t.w) * t.h;
  figures["red " + name] = red_pixels(rgb);
  state.counters["threads"] = threads;
}

void interior_reference(benchmark::State &state) {
  const view v = deep_interior();
  const int bits = bits_of(v);
  timed(state, "interior reference", [&] { make_reference(v, bits); });
  state.counters["bits"] = bits;
}

// --- Memory, in a process of its own --------------------------------------

// The views of the highest iteration limit, 2^24.  Both references never
// escape, so they are 2^24 + 1 values long: i's orbit under z^2 + i is
// i, -1 + i, -i, -1 + i, ..., exact in binary at any precision, as is
// -i's.  Every pixel escapes within 1,024 steps, so the frame costs little
// beside its reference.  Mandelbrot: centred on i.  Julia:
// one point, i, the centre 1, whose fold (1 - i)^2 + i is -i; the critical
// orbit of 0 under z^2 + i is i's.
view memory_view(bool julia) {
  if (julia) return view_of(point_of("1", "0"), 1e-30, MAX_ITERATIONS, {point_of("0", "1")});
  return view_of(point_of("0", "1"), 1e-30, MAX_ITERATIONS);
}

long status_kb(const char *field) {
  std::ifstream status("/proc/self/status");
  std::string line;
  const size_t n = std::strlen(field);
  while (std::getline(status, line))
    if (line.compare(0, n, field) == 0 && line.size() > n && line[n] == ':')
      return std::atol(line.c_str() + n + 1);
  return -1;
}

// The child's side: the view's reference, then the frame with it; on
// standard output its peak before them (kB), their seconds, the
// reference's steps, the view's depth and bits, and the red pixels.
int memory_child(bool julia) {
  const view v = memory_view(julia);
  std::vector<unsigned char> rgb;
  const tile t = tile_for(0, rgb);
  const long before = status_kb("VmHWM");
  const depth d = depth_of(v, height);
  steady::time_point start = steady::now();
  reference_cache cache;
  cache.kept = make_reference(v, d.bits);
  const double reference_s = since(start);
  start = steady::now();
  render_view(v, t, 0, &cache);
  const double frame_s = since(start);
  std::printf("%ld %.6f %.6f %lld %d %d %.6f\n", before, reference_s, frame_s,
              static_cast<long long>(cache.kept->first_last), int(d.kind), d.bits, red_pixels(rgb));
  return 0;
}

const char *const child_flag = "--memory-child=";

void memory(benchmark::State &state, bool julia) {
  for (auto _ : state) {
    int out[2];
    if (pipe(out) != 0) {
      state.SkipWithError("pipe");
      return;
    }
    std::fflush(stdout);
    const pid_t pid = fork();
    if (pid == 0) {
      dup2(out[1], 1);
      close(out[0]);
      close(out[1]);
      const std::string flag = std::string(child_flag) + (julia ? "julia" : "mandelbrot");
      execl("/proc/self/exe", "deep_bench", flag.c_str(), static_cast<char *>(nullptr));
      _exit(127);
    }
    close(out[1]);
    std::string text;
    char buffer[256];
    for (ssize_t n; (n = read(out[0], buffer, sizeof buffer)) > 0;) text.append(buffer, size_t(n));
    close(out[0]);
    int status = 0;
    rusage usage{};
    wait4(pid, &status, 0, &usage);
    long before = 0;
    double reference_s = 0, frame_s = 0, red = 0;
    long long steps = 0;
    int kind = 0, bits = 0;
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0 ||
        std::sscanf(text.c_str(), "%ld %lf %lf %lld %d %d %lf", &before, &reference_s, &frame_s,
                    &steps, &kind, &bits, &red) != 7) {
      state.SkipWithError("the child process failed");
      return;
    }
    state.SetIterationTime(reference_s + frame_s);
    const std::string mode = julia ? "julia" : "mandelbrot";
    const double mib = double(usage.ru_maxrss) / 1024;
    state.counters["peak_MiB"] = mib;
    state.counters["before_MiB"] = double(before) / 1024;
    state.counters["reference_s"] = reference_s;
    state.counters["frame_s"] = frame_s;
    state.counters["steps"] = double(steps);
    state.counters["bits"] = bits;
    state.counters["red"] = red;
    if (kind != DEEP) std::fprintf(stderr, "deep_bench: the %s memory view is not deep\n", mode.c_str());
    figures["peak " + mode] = mib;
    figures["before " + mode] = double(before) / 1024;
    figures["reference s " + mode] = reference_s;
    figures["frame s " + mode] = frame_s;
    figures["steps " + mode] = double(steps);
  }
}

// --- The summary -------------------------------------------------------------

double figure(const std::string &name) {
  auto i = figures.find(name);
  return i == figures.end() ? 0.0 : i->second;
}

void summary(std::FILE *out) {
  const int all = engine_threads();
  std::fprintf(out, "\ndeep views (%s, %d threads: every processor; medians of the timed repetitions)\n\n",
              engine_target(), all);
  std::fprintf(out, "%-20s %5s %7s %13s %12s %14s %11s %8s\n", "scene", "bits", "steps", "reference ms",
              "frame ms", "without ref ms", "ref/frame", "red px");
  for (const scene &s : scenes()) {
    const double r = median_of("reference " + s.name), f = median_of("frame " + s.name),
                 p = median_of("pixels " + s.name);
    if (r == 0 && f == 0 && p == 0) continue;
    std::fprintf(out, "%-20s %5.0f %7.0f %13.3f %12.1f %14.1f %10.2f%% %8.0f\n", s.name.c_str(),
                figure("bits " + s.name), figure("steps " + s.name), r * 1e3, f * 1e3, p * 1e3,
                f > 0 ? 100 * r / f : 0.0, figure("red " + s.name));
  }
  std::fprintf(out, "\nBLA against plain perturbation, frames without their reference (it and "
              "BLA's table kept from an untimed frame)\n\n%-20s %14s %12s "
              "%9s\n", "scene", "plain ms", "BLA ms", "speed-up");
  for (const scene &s : scenes()) {
    const double plain = median_of("plain " + s.name), fast = median_of("pixels " + s.name);
    if (plain == 0 || fast == 0) continue;
    std::fprintf(out, "%-20s %14.1f %12.1f %9.2f\n", s.name.c_str(), plain * 1e3, fast * 1e3, plain / fast);
  }
  struct {
    const char *name;
    double target;
  } targets[] = {{"i_1e100/65536", 20}, {"i_1e100_on_i/65536", 20}, {"i_1e290/65536", 5},
                 {"i_1e290_on_i/65536", 5}};
  for (const auto &t : targets) {
    const double plain = median_of(std::string("plain ") + t.name);
    const double fast = median_of(std::string("pixels ") + t.name);
    if (plain > 0 && fast > 0)
      std::fprintf(out, "target at %s, BLA at least %g x plain perturbation: %.2f x, %s\n", t.name,
                  t.target, plain / fast, plain >= t.target * fast ? "met" : "not met");
  }
  for (const char *name : {"i_1e100/65536", "i_1e100_on_i/65536"}) {
    const double r = median_of(std::string("reference ") + name), f = median_of(std::string("frame ") + name);
    if (r > 0 && f > 0)
      std::fprintf(out, "\nreference / frame, %s: %.2f %% (target at 1e-100, 65,536 iterations: at most "
                  "10 %%: %s)", name, 100 * r / f, r <= 0.1 * f ? "met" : "not met");
  }
  std::fprintf(out, "\n");

  const double steps = double(interior_iterations);
  bool any = false;
  for (int threads : {all, 1}) {
    const std::string k = std::to_string(threads);
    const double s = median_of("shallow " + k), d = median_of("deep " + k);
    if (s == 0 || d == 0) continue;
    if (!any)
      std::fprintf(out, "\none step per pixel, all-interior scenes, %d iterations\n\n%8s %9s %12s %12s "
                  "%16s %16s %11s\n",
                  interior_iterations, "threads", "pixels", "shallow ms", "deep ms",
                  "shallow ns/step", "deep ns/step", "deep/shallow");
    any = true;
    const double pixels = figure("pixels shallow " + k);
    // ns per step on the wall clock, and per step of one thread.
    std::fprintf(out, "%8d %9.0f %12.1f %12.1f %7.4f (%6.2f) %7.4f (%6.2f) %11.2f\n", threads, pixels,
                s * 1e3, d * 1e3, s * 1e9 / (pixels * steps), s * 1e9 * threads / (pixels * steps),
                d * 1e9 / (pixels * steps), d * 1e9 * threads / (pixels * steps), d / s);
  }
  if (any) {
    const double d = median_of("deep " + std::to_string(all)), s = median_of("shallow " + std::to_string(all));
    std::fprintf(out, "(in brackets: ns per step of one thread)\nperturbed step / shallow step on %d threads: "
                "%.2f (target at most 2: %s); deep pixels inside: %.1f %%; its reference: %.1f ms\n",
                all, d / s, d <= 2 * s ? "met" : "not met",
                100 * figure("red deep " + std::to_string(all)) / figure("pixels deep " + std::to_string(all)),
                median_of("interior reference") * 1e3);
  }

  for (const char *mode : {"mandelbrot", "julia"}) {
    const double peak = figure(std::string("peak ") + mode);
    if (peak == 0) continue;
    std::fprintf(out, "\n%s, %d iterations (reference %.0f steps): peak resident %.1f MiB (%.1f before the "
                "frame), reference %.2f s, frame without it %.2f s; target under 1 GiB: %s",
                mode, int(MAX_ITERATIONS), figure(std::string("steps ") + mode), peak,
                figure(std::string("before ") + mode), figure(std::string("reference s ") + mode),
                figure(std::string("frame s ") + mode), peak < 1024 ? "met" : "not met");
  }
  std::fprintf(out, "\n");
}

}  // namespace

int main(int argc, char **argv) {
  if (argc == 2 && std::strncmp(argv[1], child_flag, std::strlen(child_flag)) == 0)
    return memory_child(std::strcmp(argv[1] + std::strlen(child_flag), "julia") == 0);
  std::FILE *const summary_out = summary_stream(argc, argv);
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::AddCustomContext("engine_target", engine_target());
  benchmark::AddCustomContext("engine_threads", std::to_string(engine_threads()));

  const auto ms = benchmark::kMillisecond;
  // A warm-up: the renderer's threads are started once, on its first call.
  {
    std::vector<unsigned char> rgb;
    render_view(shallow_interior(), tile_for(0, rgb), 0);
  }
  for (const scene &s : scenes()) {
    const int frames = s.heavy ? 3 : 5;
    benchmark::RegisterBenchmark(("reference/" + s.name).c_str(), reference_time, &s)
        ->Iterations(5)->UseManualTime()->Unit(ms);
    benchmark::RegisterBenchmark(("frame/" + s.name).c_str(), frame_time, &s)
        ->Iterations(frames)->UseManualTime()->Unit(ms);
    benchmark::RegisterBenchmark(("frame_without_reference/" + s.name).c_str(), pixels_time, &s)
        ->Iterations(frames)->UseManualTime()->Unit(ms);
    benchmark::RegisterBenchmark(("plain_perturbation/" + s.name).c_str(), plain_time, &s)
        ->Iterations(frames)->UseManualTime()->Unit(ms);
  }
  // Arg 0: every processor, the whole frame; 1: one, the middle of it.  The
  // deep frame on every processor takes some ten seconds.
  for (int one : {0, 1}) {
    benchmark::RegisterBenchmark("step/shallow", shallow_step)->Arg(one)->Iterations(5)
        ->UseManualTime()->Unit(ms);
    benchmark::RegisterBenchmark("step/deep", deep_step)->Arg(one)->Iterations(one ? 5 : 3)
        ->UseManualTime()->Unit(ms);
  }
  benchmark::RegisterBenchmark("step/deep_reference", interior_reference)->Iterations(5)
      ->UseManualTime()->Unit(ms);
  benchmark::RegisterBenchmark("memory/mandelbrot", memory, false)->Iterations(1)
      ->UseManualTime()->Unit(ms);
  benchmark::RegisterBenchmark("memory/julia", memory, true)->Iterations(1)
      ->UseManualTime()->Unit(ms);

  benchmark::RunSpecifiedBenchmarks();
  summary(summary_out);
  benchmark::Shutdown();
  return 0;
}
