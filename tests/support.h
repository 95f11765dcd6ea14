// What the tests, unit and end-to-end alike, share beside the GL fixture:
// scratch folders, reading a whole file, silencing standard error, the plane
// point under a pixel and the names of images.  No GL here.
//
// Scratch folders are built on std::filesystem rather than mkdtemp and
// dirent, so the Windows builds of the tests have the same folders as the
// Linux ones.
#pragma once

#include <fcntl.h>
#ifdef _WIN32
#include <io.h>
#else
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#endif

#include <complex>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <system_error>
#include <vector>

// Creates a new, empty folder NAME-XXXXXXXXXXXXXXXX in the temporary
// directory and returns its path; an empty string when none could be made.
// create_directory reports an existing folder as not created, so two tests
// never share one (what mkdtemp promises on POSIX).
inline std::string make_scratch_folder(const char *name) {
  std::error_code error;
  const std::filesystem::path base = std::filesystem::temp_directory_path(error);
  if (error) return "";
  std::random_device seed;
  std::mt19937_64 random((uint64_t(seed()) << 32) ^ seed());
  for (int attempt = 0; attempt < 100; ++attempt) {
    char leaf[96];
    std::snprintf(leaf, sizeof leaf, "%s-%016llx", name, (unsigned long long)random());
    const std::filesystem::path path = base / leaf;
    if (std::filesystem::create_directory(path, error)) return path.string();
  }
  return "";
}

struct scratch_folder {
  std::string home, path;
  scratch_folder() {
    std::error_code error;
    home = std::filesystem::current_path(error).string();
    path = make_scratch_folder("creasewell-test");
    if (error || path.empty()) std::abort();
    std::filesystem::current_path(path, error);
    if (error) std::abort();
  }
  ~scratch_folder() {
    std::error_code error;
    std::filesystem::current_path(home, error);
    if (error) std::abort();
    empty();
    std::filesystem::remove(path, error);
  }
  // Removes every file written so far; returns how many there were.
  int empty() {
    std::vector<std::string> names;
    std::error_code error;
    for (const auto &entry : std::filesystem::directory_iterator(path, error)) {
      const std::string name = entry.path().filename().string();
      if (name[0] != '.') names.push_back(entry.path().string());
    }
    int n = 0;
    for (const std::string &name : names) n += std::remove(name.c_str()) == 0;
    return n;
  }
};

// A folder of a test's own for the files it hands to a program, removed
// with all in it; the working directory stays where it is.
struct files_folder {
  std::string path;
  explicit files_folder(const char *name) : path(make_scratch_folder(name)) {}
  ~files_folder() {
    std::error_code ignored;
    if (!path.empty()) std::filesystem::remove_all(path, ignored);
  }
  files_folder(const files_folder &) = delete;
  files_folder &operator=(const files_folder &) = delete;
  // Writes `text` as the file `name` in the folder; its path.
  std::string write(const std::string &name, const std::string &text) const {
    const std::string file = path + "/" + name;
    std::ofstream(file, std::ios::binary) << text;
    return file;
  }
};

// The working directory moved into a fresh scratch folder for one test, and
// back again afterwards.  The folder is removed whole even when the test made
// it a mount (a small or a read-only tmpfs) or took its write permission.
struct working_folder {
  std::string home, path;
  bool enter(const char *name) {
    std::error_code error;
    home = std::filesystem::current_path(error).string();
    path = make_scratch_folder(name);
    if (error || path.empty()) return false;
    std::filesystem::current_path(path, error);
    return !error;
  }
  bool leave() {
    std::error_code error;
    std::filesystem::current_path(home, error);
#ifdef _WIN32
    std::filesystem::remove_all(path, error);
#else
    std::system(("umount -q " + path + " 2>/dev/null; chmod -R u+w " + path + "; rm -rf " + path).c_str());
#endif
    return !error;
  }
#ifndef _WIN32
  // Mounts a tmpfs with these options over the folder and moves into it.
  bool mount(const std::string &options) {
    if (std::system(("mount -t tmpfs -o " + options + " tmpfs " + path + " 2>/dev/null").c_str()) != 0)
      return false;
    return chdir(path.c_str()) == 0;  // into the mount, not the folder beneath
  }
#endif
};

// Of two binary PPM images of the explorer's frames (a 16-byte header, then
// RGB), the share of pixels whose every channel is within 2 levels: one
// renderer's rounding beside the other's.  0 when they differ in size.
inline double close_share(const std::string &a, const std::string &b) {
  if (a.size() != b.size() || a.size() < 16) return 0;
  size_t near = 0, n = (a.size() - 16) / 3;
  for (size_t i = 0; i < n; ++i) {
    bool ok = true;
    for (int c = 0; c < 3; ++c)
      ok = ok && std::abs((unsigned char)a[16 + 3 * i + c] - (unsigned char)b[16 + 3 * i + c]) <= 2;
    near += ok;
  }
  return double(near) / double(n);
}

// The whole file, or an empty string when it cannot be read.
inline std::string read_file(const std::string &name) {
  std::ifstream in(name, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Standard error goes to the null device while one of these lives: for
// tests whose program would flood the log (help texts, dumps, image names).
struct silenced_stderr {
  int saved;
  silenced_stderr() {
    std::fflush(stderr);
#ifdef _WIN32
    const int null = open("NUL", O_WRONLY);
#else
    const int null = open("/dev/null", O_WRONLY);
#endif
    saved = dup(2);
    dup2(null, 2);
    close(null);
  }
  ~silenced_stderr() {
    std::fflush(stderr);
    dup2(saved, 2);
    close(saved);
  }
};

// The plane point shown at the centre of pixel (x, y) of a width x height
// window, y downwards, for a view of the given centre and radius (a complex
// scale and rotation): the view transform written out on its own, in double
// precision.
inline std::complex<double> plane_point(double x, double y, int width, int height,
                                        std::complex<double> center,
                                        std::complex<double> radius) {
  const double tx = ((x + 0.5) / width - 0.5) * 2 * (double(width) / height);
  const double ty = (0.5 - (y + 0.5) / height) * 2 * 1.0;
  return center + radius * std::complex<double>(tx, ty);
}

// The name of image `number` of the images stamped `stamp` (8 hex digits).
inline std::string image_name(const std::string &stamp, int number) {
  char name[64];
  std::snprintf(name, sizeof name, "creasewell_%s_%06d.ppm", stamp.c_str(), number);
  return name;
}
inline std::string image_name(uint32_t stamp, int number) {
  char hex[16];
  std::snprintf(hex, sizeof hex, "%08x", stamp);
  return image_name(std::string(hex), number);
}

#ifndef _WIN32
// Sends `signal` to the child `pid` and reaps it: the status it exited
// with, or -1 where it did not exit by itself (the signal ended it).
inline int exit_status_after(pid_t pid, int signal) {
  kill(pid, signal);
  int status = 0;
  if (waitpid(pid, &status, 0) != pid || !WIFEXITED(status)) return -1;
  return WEXITSTATUS(status);
}
#endif
