// Writing a file so that no half-written version ever stands under its name
// and a failed write leaves the previous one intact: everything goes into a
// new temporary file in the same folder (a rename cannot cross file
// systems), which is flushed to the disk and only then renamed over the
// target.  Sessions and rendered images are both written this way.
//
// On POSIX systems a name that is a symbolic link (or a chain of them)
// stands for the file at its end: that file is replaced, beside itself, and
// the links stay.  A file replaced keeps its permissions, and its owner and
// group where this process may set them; a new file gets 0666 under the
// umask.  Anything else at the end of the links, a pipe or a device, is
// written into, never replaced.
#pragma once

#include <atomic>
#include <cstddef>
#include <string>

struct replacement {
  std::string target;     // the file replaced: the end of the name's links
  std::string temporary;  // empty when there is none of ours
  int fd;
  std::string reason;     // the first failure, empty while all is well
  bool durable;           // synced to the disk before the rename
  bool direct;            // written into the target itself (a device, a pipe)
  int mode;               // the replaced file's permissions, -1 for a new file
  unsigned owner, group;  // and its owner and group (POSIX)
  int slot = -1;          // where remove_unfinished finds the temporary name
  // Set from another thread, it ends a write that waits on a pipe nobody
  // drains; write_replacement then fails.  Kept by begin_replacement.
  const std::atomic<bool> *stop = nullptr;
};

// Creates the temporary file for `target`.  A target that is there and is
// neither a regular file nor a folder (/dev/null, a named pipe, a terminal)
// is written into directly: renaming over it would replace a device node.
// A durable file reaches the disk before it takes its name, so not even a
// crash can leave the name on an empty file: sessions are written so.  Images are not: a loop writes
// thousands, and a sync for each would cost more than rendering it.
bool begin_replacement(replacement &r, const std::string &target, bool durable);
// Appends bytes; after the first failure it does nothing and returns false.
bool write_replacement(replacement &r, const void *data, size_t size);
// Flushes and closes the file and renames it over the target; on any
// failure the temporary file is removed, and r.reason says why.
bool finish_replacement(replacement &r);
// Removes the temporary file without touching the target.
void abandon_replacement(replacement &r);

// The C library's words for an error number; EIO's for 0, as a failure
// that set no errno is still a failure.
std::string error_text(int error);

// Removes the temporary files of the replacements under way (a few at a
// time: a session saved beside the window while it writes an image), for a
// program that ends in the middle of them (a signal, memory run out).
// Safe in a signal handler: it only unlinks a name kept ready.
void remove_unfinished();

// All of `text` as the file `path`, the same way.
bool write_file_atomically(const std::string &path, const std::string &text, std::string &reason);
