#include "platform/windows/windows_copy_in_place.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>

#include "platform/windows/windows_failure.h"
#include "platform/windows/windows_held_files.h"

namespace tarvolt::platform {

namespace {

// Writes all of `bytes` to `to` at `offset`.
bool write_at(const WindowsCalls& calls, HANDLE to, std::uint64_t offset, const char* bytes,
              DWORD size) {
  std::size_t taken = 0;
  const std::optional<DWORD> error =
      write_whole(calls, to, std::string_view(bytes, size), taken, offset);
  if (!error) return true;
  SetLastError(*error == NO_ERROR ? ERROR_DISK_FULL : *error);
  return false;
}

// Copies the new content from the temporary file into the file `to`, cut
// to its length and flushed. `begun` tells whether `to` has been written to.
bool copy_into(const WindowsCalls& calls, const OpenFile& file, HANDLE to, bool& begun) {
  std::array<char, 16384> buffer{};
  std::uint64_t offset = 0;
  for (;;) {
    OVERLAPPED at = at_offset(offset);
    DWORD got = 0;
    if (calls.read_file(file.handle, buffer.data(), buffer.size(), &got, &at) == 0) {
      if (GetLastError() != ERROR_HANDLE_EOF) return false;
      got = 0;
    }
    if (got == 0) break;
    begun = true;
    if (!write_at(calls, to, offset, buffer.data(), got)) return false;
    offset += got;
  }
  // Positioned writes on a handle for synchronous use leave its pointer
  // after the last of them, where the file is to end.
  begun = true;
  return calls.set_end_of_file(to) != 0 && calls.flush_file_buffers(to) != 0;
}

// Where the writing turn lies: past any size a file reaches, and short of
// the top of the range, so that no system takes its end for an overflow.
constexpr std::uint64_t turn_offset = std::uint64_t{1} << 62U;

// Copies the new content into `to` in its writing turn.
Failure copy_in_turn(const WindowsCalls& calls, const OpenFile& file, HANDLE to, bool& begun) {
  if (!take_writing_turn(calls, to)) return failure_of(GetLastError());
  const Failure failure =
      copy_into(calls, file, to, begun) ? Failure::none : failure_of(GetLastError());
  end_writing_turn(calls, to);
  return failure;
}

}  // namespace

bool take_writing_turn(const WindowsCalls& calls, HANDLE handle) {
  const bool taken = tried_while_held(
      calls,
      [&] {
        OVERLAPPED at = at_offset(turn_offset);
        return calls.lock_file(handle, LOCKFILE_EXCLUSIVE_LOCK | LOCKFILE_FAIL_IMMEDIATELY, 0, 1, 0,
                               &at) != 0;
      },
      held);
  return taken || unsupported(GetLastError());
}

void end_writing_turn(const WindowsCalls& calls, HANDLE handle) {
  OVERLAPPED at = at_offset(turn_offset);
  calls.unlock_file(handle, 0, 1, 0, &at);
}

Outcome<bool> write_in_place(const WindowsCalls& calls, const OpenFile& file) {
  HANDLE target = open_shared(calls, file.target, GENERIC_WRITE);
  if (target == INVALID_HANDLE_VALUE) return {false, failure_of(GetLastError())};
  bool begun = false;
  const Failure failure = copy_in_turn(calls, file, target, begun);
  const Failure closed = close_file(calls, target);
  return {begun, failure != Failure::none ? failure : closed};
}

}  // namespace tarvolt::platform
