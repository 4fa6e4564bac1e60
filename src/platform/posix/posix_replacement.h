#pragma once

#include <sys/stat.h>

#include <optional>
#include <string>

#include "platform/host.h"
#include "platform/posix/posix_calls.h"
#include "platform/posix/posix_files.h"
#include "platform/posix/posix_resolution.h"

namespace tarvolt::platform {

// The file that a path leads to, opened for writing where it lies.
struct Target {
  int descriptor = -1;  // the file, opened for writing
  int directory = -1;   // the directory it lies in; -1 when that may not be read
  std::string name{};   // its name there
  struct stat status {};
};

// Opens the file at `location` for writing: the name in the directory that
// its path resolved to, so that a link followed there stays and the file it
// led to is the one rewritten; whatever is laid under that name later is not
// followed. `flags` go to the opening of the file. The target holds
// descriptors of its own: `location` stays the caller's.
Outcome<Target> open_target(const PosixCalls& calls, const Location& location, int flags = 0);

void close_target(const PosixCalls& calls, Target& target);

// Whether open_target() would open the file, asked by opening it the same
// way, without waiting for a reader of a pipe, and closing it again: an
// opening without cutting changes neither the file nor its times.
Failure check_target(const PosixCalls& calls, const Location& location);

// The new file that is to take the place of the target: it gets the
// target's owner and group now, its permission bits after the content. It
// takes over the target's directory. Nothing when the target has to be
// written in place instead.
Outcome<std::optional<OpenFile>> make_replacement(const PosixCalls& calls, Target& target);

// Puts the replacement in its target's place for good. On any failure the
// new file is gone and the target is as it was.
Failure commit(const PosixCalls& calls, OpenFile& file);

// Keeps, for failure_message(), why a commit with the new content in place
// was not confirmed.
void keep_unconfirmed(const PosixCalls& calls, const OpenFile& file);

// Closes the replacement and removes its new file.
void abandon(const PosixCalls& calls, OpenFile& file);

}  // namespace tarvolt::platform
