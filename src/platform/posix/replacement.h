#pragma once

#include <sys/stat.h>

#include <optional>
#include <string>

#include "platform/host.h"
#include "platform/posix/syscalls.h"

namespace tarvolt::platform {

enum class OpenMode : std::uint8_t { read, in_place, replacement };

// A host file behind a FileHandle.
struct OpenFile {
  int descriptor = -1;
  OpenMode mode = OpenMode::read;
  bool regular = true;             // false for devices and pipes, which are neither cut nor flushed
  bool holds_signals = false;      // the host holds back ending signals until it is closed
  Failure broken = Failure::none;  // a failed write or cut; such a replacement never commits
  // A replacement: the new content, made in the target's directory and put
  // in the target's place by the commit.
  int directory = -1;      // the target's directory, where every step happens
  std::string name{};      // the target's name in it
  std::string hidden{};    // the new file's name until the commit; room made beforehand
  bool named = false;      // whether the new file has its hidden name yet
  mode_t permissions = 0;  // the target's, given to the new file after its content
};

// open(2), tried again when a signal interrupts it.
int open_retrying(const Syscalls& calls, const std::string& path, int flags, mode_t mode = 0);

// close(2); an interrupted close has still released the descriptor on the
// hosts this runs on, so it counts as done.
Failure close_descriptor(const Syscalls& calls, int descriptor);

// The file that a path leads to, opened for writing where it lies.
struct Target {
  int descriptor = -1;  // the file, opened for writing
  int directory = -1;   // the directory it lies in; -1 when that may not be read
  std::string name{};   // its name there
  struct stat status {};
};

// Opens the file that `path` leads to for writing: a symbolic link in the
// last name is followed, so that the link stays and the file it leads to is
// the one rewritten; whatever is laid under that name later is not.
Outcome<Target> open_target(const Syscalls& calls, const std::string& path);

void close_target(const Syscalls& calls, Target& target);

// The new file that is to take the place of the target: it gets the
// target's owner and group now, its permission bits after the content. It
// takes over the target's directory. Nothing when the target has to be
// written in place instead.
Outcome<std::optional<OpenFile>> make_replacement(const Syscalls& calls, Target& target);

// Puts the replacement in its target's place for good. On any failure the
// new file is gone and the target is as it was.
Failure commit(const Syscalls& calls, OpenFile& file);

// Closes the replacement and removes its new file.
void abandon(const Syscalls& calls, OpenFile& file);

}  // namespace tarvolt::platform
