// A scratch folder that a test works in, so the images it saves land there.
// Built on std::filesystem rather than mkdtemp and dirent, so the Windows
// builds of the tests have the same folders as the Linux ones.
#pragma once

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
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
