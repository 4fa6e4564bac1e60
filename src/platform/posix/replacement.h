#pragma once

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
  std::string target{};            // replacement: the file that the commit replaces
  std::string temporary{};         // replacement: the file that takes the new content
  std::string kept{};              // replacement: room for a second name of the old content
  std::string directory{};         // replacement: the directory of both, flushed by the commit
  Failure broken = Failure::none;  // a failed write or cut; such a replacement never commits
};

// open(2), tried again when a signal interrupts it.
int open_retrying(const Syscalls& calls, const std::string& path, int flags, mode_t mode = 0);

// close(2); an interrupted close has still released the descriptor on the
// hosts this runs on, so it counts as done.
Failure close_descriptor(const Syscalls& calls, int descriptor);

// The temporary file beside the file that `path` leads to (through symbolic
// links), made to take that file's place: its owner, group and permission
// bits are those of `target`, the file's status. Nothing when the file has to
// be written in place instead.
Outcome<std::optional<OpenFile>> make_replacement(const Syscalls& calls, const std::string& path,
                                                  const struct stat& target);

// Puts the replacement in its target's place for good. On any failure the
// temporary file is gone and the target is as it was.
Failure commit(const Syscalls& calls, OpenFile& file);

// Closes the replacement and removes its temporary file.
void abandon(const Syscalls& calls, OpenFile& file);

}  // namespace tarvolt::platform
