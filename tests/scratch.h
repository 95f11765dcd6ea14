// A scratch folder that a test works in, so the images it saves land there.
#pragma once

#include <dirent.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>

struct scratch_folder {
  std::string home, path;
  scratch_folder() {
    char cwd[4096];
    if (getcwd(cwd, sizeof cwd)) home = cwd;
    char tmpl[] = "/tmp/creasewell-test-XXXXXX";
    if (mkdtemp(tmpl)) path = tmpl;
    if (path.empty() || chdir(path.c_str()) != 0) std::abort();
  }
  ~scratch_folder() {
    if (chdir(home.c_str()) != 0) std::abort();
    empty();
    rmdir(path.c_str());
  }
  // Removes every file written so far; returns how many there were.
  int empty() {
    int n = 0;
    if (DIR *dir = opendir(path.c_str())) {
      while (dirent *e = readdir(dir))
        if (e->d_name[0] != '.') n += std::remove((path + "/" + e->d_name).c_str()) == 0;
      closedir(dir);
    }
    return n;
  }
};
