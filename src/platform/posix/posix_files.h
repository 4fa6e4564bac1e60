#pragma once

#include <sys/types.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "platform/host.h"
#include "platform/posix/posix_calls.h"

namespace tarvolt::platform {

enum class OpenMode : std::uint8_t { read, in_place, replacement };

// A host file behind a FileHandle.
struct OpenFile {
  int descriptor = -1;
  OpenMode mode = OpenMode::read;
  bool regular = true;             // false for devices and pipes, which are neither cut nor flushed
  std::uint64_t size = 0;          // a regular file read: its size when it was opened
  bool holds_signals = false;      // the host holds back ending signals until it is closed
  Failure broken = Failure::none;  // a failed write or cut; such a replacement never commits
  // A replacement: the new content, made in the target's directory and put
  // in the target's place by the commit.
  int directory = -1;      // the target's directory, where every step happens
  std::string name{};      // the target's name in it
  std::string hidden{};    // the new file's name until the commit; room made beforehand
  bool named = false;      // whether the new file has its hidden name yet
  mode_t permissions = 0;  // the target's, given to the new file after its content
  // A commit whose new content is in place though the disk did not confirm
  // it: the errno of the flush, and the path of what was left beside it.
  // For a thing laid under the name that could not go back, the errno of
  // the undo.
  int unconfirmed_error = 0;
  std::string left_beside{};
  bool laid_beside = false;
};

// read(2), tried again when a signal interrupts it.
Outcome<std::size_t> read_retrying(const PosixCalls& calls, int descriptor, char* buffer,
                                   std::size_t size);

// How often a name that others keep replacing is looked up, a moment
// apart, before giving up.
inline constexpr int open_attempts = 8;

// A millisecond's pause before a name that another run is replacing is
// looked up again.
void pause_a_moment(const PosixCalls& calls);

// `name` in `directory`, as one path.
std::string joined(const std::string& directory, std::string_view name);

// close(2); an interrupted close has still released the descriptor on the
// hosts this runs on, so it counts as done.
Failure close_descriptor(const PosixCalls& calls, int descriptor);

}  // namespace tarvolt::platform
