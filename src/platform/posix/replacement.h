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

// The new file that is to take the place of the file `path` led to when it
// was opened as `target` (through a symbolic link, so that the link stays),
// with `status`, the target's status: its owner and group, and later its
// permission bits. Nothing when the file has to be written in place instead.
Outcome<std::optional<OpenFile>> make_replacement(const Syscalls& calls, const std::string& path,
                                                  int target, const struct stat& status);

// Puts the replacement in its target's place for good. On any failure the
// new file is gone and the target is as it was.
Failure commit(const Syscalls& calls, OpenFile& file);

// Closes the replacement and removes its new file.
void abandon(const Syscalls& calls, OpenFile& file);

}  // namespace tarvolt::platform
