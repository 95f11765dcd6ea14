// Files written whole (src/common/replace_file.cpp) where the name is a
// symbolic link, where the old file has permissions and an owner of its
// own, and where the write fails: what stands on the disk afterwards.
// POSIX only: links, modes and owners as the Linux programs meet them.
#include "support.h"
#include "common/replace_file.h"

#include <gtest/gtest.h>
#include <linux/capability.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <csignal>
#include <map>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

const std::string text = "{\"creasewell\": 1}\n";

// A scratch folder that may hold folders: scratch_folder removes files
// only, and these tests build trees.
struct scratch_tree : scratch_folder {
  ~scratch_tree() {
    std::error_code error;
    std::vector<fs::path> entries;
    for (const fs::directory_entry &e : fs::directory_iterator(path, error)) entries.push_back(e.path());
    for (const fs::path &entry : entries) fs::remove_all(entry, error);
  }
};

void put(const std::string &name, const std::string &contents) {
  std::ofstream(name, std::ios::binary) << contents;
}

std::string link_text(const std::string &name) {
  char buffer[4096];
  const ssize_t n = readlink(name.c_str(), buffer, sizeof buffer);
  return n < 0 ? "(not a link)" : std::string(buffer, size_t(n));
}

struct stat status_of(const std::string &name) {
  struct stat s {};
  if (lstat(name.c_str(), &s) != 0) s.st_mode = 0;
  return s;
}

int mode_of(const std::string &name) { return int(status_of(name).st_mode & 07777); }

// Everything under the current folder, links not followed: each name with
// its type and mode, and a link's text or a file's contents.  A temporary
// file left behind, a link replaced or a file changed all show.
std::map<std::string, std::string> tree() {
  std::map<std::string, std::string> out;
  for (const fs::directory_entry &e : fs::recursive_directory_iterator(".")) {
    const std::string name = e.path().string();
    const struct stat s = status_of(name);
    std::string &what = out[name];
    what = std::to_string(s.st_mode) + " ";
    if (S_ISLNK(s.st_mode)) what += "-> " + link_text(name);
    else if (S_ISREG(s.st_mode)) what += read_file(name);
  }
  return out;
}

// Links are made in order, each "name -> text"; an absolute link's text is
// written here relative to the scratch folder, after "/".
struct link_case {
  const char *name;
  std::vector<std::pair<std::string, std::string>> links;
  std::string saved, lands;  // the name written, the file that takes the text
};

void PrintTo(const link_case &c, std::ostream *out) { *out << c.name; }

class links : public ::testing::TestWithParam<link_case> {
 protected:
  scratch_tree folder;
};

TEST_P(links, stay_links_and_the_file_at_their_end_is_replaced) {
  const link_case &c = GetParam();
  for (const char *name : {"a", "b", "b/sub"}) ASSERT_TRUE(fs::create_directory(name));
  put("b/real.json", "old");
  std::vector<std::pair<std::string, std::string>> made;
  for (auto [name, target] : c.links) {
    if (target[0] == '/') target = folder.path + target;
    ASSERT_EQ(symlink(target.c_str(), name.c_str()), 0) << name;
    made.push_back({name, target});
  }
  std::string reason;
  ASSERT_TRUE(write_file_atomically(c.saved, text, reason)) << reason;
  EXPECT_EQ(read_file(c.lands), text);
  for (const auto &[name, target] : made) EXPECT_EQ(link_text(name), target) << name;
  if (c.lands != "b/real.json") {
    EXPECT_EQ(read_file("b/real.json"), "old");
  }
  for (const auto &[name, what] : tree()) EXPECT_EQ(name.find(".tmp"), std::string::npos) << name;
}

INSTANTIATE_TEST_SUITE_P(
    table, links,
    ::testing::Values(
        link_case{"relative", {{"s.json", "b/real.json"}}, "s.json", "b/real.json"},
        link_case{"absolute", {{"s.json", "/b/real.json"}}, "s.json", "b/real.json"},
        // Each relative to its own folder, neither to the current one.
        link_case{"to_a_link",
                  {{"a/s.json", "../b/link.json"}, {"b/link.json", "real.json"}},
                  "a/s.json", "b/real.json"},
        // ".." after a linked folder is the parent of the folder it links
        // to, b, not the folder of the link.
        link_case{"through_a_linked_folder",
                  {{"deep", "b/sub"}, {"a/s.json", "../deep/../real.json"}},
                  "a/s.json", "b/real.json"},
        // A dangling link: a new file where it points.
        link_case{"dangling", {{"s.json", "b/sub/new.json"}}, "s.json", "b/sub/new.json"}),
    [](const ::testing::TestParamInfo<link_case> &i) { return std::string(i.param.name); });

// Root's writes leave a file's set-group-ID bit alone (CAP_FSETID), a
// user's clear it: while one of these lives, root writes as a user does.
struct without_fsetid {
  __user_cap_header_struct header{_LINUX_CAPABILITY_VERSION_3, 0};
  __user_cap_data_struct saved[2]{};
  without_fsetid() {
    EXPECT_EQ(syscall(SYS_capget, &header, saved), 0);
    __user_cap_data_struct fewer[2] = {saved[0], saved[1]};
    fewer[0].effective &= ~(1u << CAP_FSETID);
    EXPECT_EQ(syscall(SYS_capset, &header, fewer), 0);
  }
  ~without_fsetid() { syscall(SYS_capset, &header, saved); }
};

TEST(replaced_file, keeps_its_mode) {
  scratch_tree folder;
  const without_fsetid as_a_user;
  for (int mode : {0600, 0444, 0640, 0705, 02755}) {
    put("s.json", "old");
    ASSERT_EQ(chmod("s.json", mode_t(mode)), 0);
    std::string reason;
    ASSERT_TRUE(write_file_atomically("s.json", text, reason)) << reason;
    EXPECT_EQ(read_file("s.json"), text);
    EXPECT_EQ(mode_of("s.json"), mode) << std::oct << mode;
    ASSERT_EQ(std::remove("s.json"), 0);
  }
}

// The temporary name beside it must fit in the folder too.
TEST(replaced_file, may_have_the_longest_name_a_folder_holds) {
  scratch_tree folder;
  std::string accented;
  for (int i = 0; i < 125; ++i) accented += "\xc3\xa9";  // é, two bytes
  for (const std::string &name : {std::string(250, 'n') + ".json", accented + ".json"}) {
    ASSERT_EQ(name.size(), 255u);
    put(name, "old");
    std::string reason;
    ASSERT_TRUE(write_file_atomically(name, text, reason)) << reason;
    EXPECT_EQ(read_file(name), text);
    EXPECT_EQ(tree().size(), 1u);
    ASSERT_EQ(std::remove(name.c_str()), 0);
  }
}

TEST(replaced_file, keeps_its_owner_and_group) {
  if (geteuid() != 0) GTEST_SKIP() << "only root may give a file to another user";
  scratch_tree folder;
  put("s.json", "old");
  ASSERT_EQ(chown("s.json", 4321, 8765), 0);
  ASSERT_EQ(chmod("s.json", 0640), 0);
  std::string reason;
  ASSERT_TRUE(write_file_atomically("s.json", text, reason)) << reason;
  const struct stat s = status_of("s.json");
  EXPECT_EQ(s.st_uid, 4321u);
  EXPECT_EQ(s.st_gid, 8765u);
  EXPECT_EQ(s.st_mode & 07777, 0640u);
}

TEST(new_file, has_the_usual_mode_under_the_umask) {
  scratch_tree folder;
  for (auto [mask, mode] : {std::pair{027, 0640}, {022, 0644}, {077, 0600}, {0, 0666}}) {
    const mode_t before = umask(mode_t(mask));
    std::string reason;
    const bool written = write_file_atomically("new.json", text, reason);
    umask(before);
    ASSERT_TRUE(written) << reason;
    EXPECT_EQ(mode_of("new.json"), mode) << "umask " << std::oct << mask;
    ASSERT_EQ(std::remove("new.json"), 0);
  }
}

// Each sets the scene in the scratch folder, beside b/real.json; a save
// through s.json then fails with `reason`, and nothing under the folder
// changes.  Root writes through permissions, so none of these rests on them.
struct failure_case {
  const char *name;
  void (*scene)();
  const char *reason;
};

void PrintTo(const failure_case &c, std::ostream *out) { *out << c.name; }

class failures : public ::testing::TestWithParam<failure_case> {
 protected:
  scratch_tree folder;
};

TEST_P(failures, leave_every_file_and_link_as_it_was) {
  ASSERT_TRUE(fs::create_directory("b"));
  put("b/real.json", "old");
  ASSERT_EQ(chmod("b/real.json", 0604), 0);
  rlimit limit{};
  ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &limit), 0);
  void (*const handler)(int) = std::signal(SIGXFSZ, SIG_IGN);
  GetParam().scene();
  const std::map<std::string, std::string> before = tree();
  std::string reason;
  const bool written = write_file_atomically("s.json", text, reason);
  setrlimit(RLIMIT_FSIZE, &limit);
  std::signal(SIGXFSZ, handler);
  EXPECT_FALSE(written);
  EXPECT_EQ(reason, GetParam().reason);
  EXPECT_EQ(tree(), before);
}

// The file size limit binds root as well: the write stops part of the way
// (with EFBIG, as SIGXFSZ is ignored); the test puts the limit back.
void file_size_limit() {
  ASSERT_EQ(symlink("b/real.json", "s.json"), 0);
  rlimit limit{};
  ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &limit), 0);
  limit.rlim_cur = 4;
  ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &limit), 0);
}

INSTANTIATE_TEST_SUITE_P(
    table, failures,
    ::testing::Values(
        failure_case{"write_beyond_the_file_size_limit", file_size_limit, "File too large"},
        failure_case{"a_folder_that_is_a_file",
                     [] { ASSERT_EQ(symlink("b/real.json/s.json", "s.json"), 0); },
                     "Not a directory"},
        failure_case{"a_loop_of_links",
                     [] {
                       ASSERT_EQ(symlink("b/t.json", "s.json"), 0);
                       ASSERT_EQ(symlink("../s.json", "b/t.json"), 0);
                     },
                     "Too many levels of symbolic links"},
        failure_case{"a_link_to_itself", [] { ASSERT_EQ(symlink("s.json", "s.json"), 0); },
                     "Too many levels of symbolic links"},
        // A pipe is written into, not replaced; nobody reads this one.
        failure_case{"a_pipe_nobody_reads",
                     [] {
                       ASSERT_EQ(mkfifo("b/pipe", 0644), 0);
                       ASSERT_EQ(symlink("b/pipe", "s.json"), 0);
                     },
                     "No such device or address"},
        failure_case{"a_dangling_link_into_no_folder",
                     [] { ASSERT_EQ(symlink("b/none/s.json", "s.json"), 0); },
                     "No such file or directory"}),
    [](const ::testing::TestParamInfo<failure_case> &i) { return std::string(i.param.name); });

}  // namespace
