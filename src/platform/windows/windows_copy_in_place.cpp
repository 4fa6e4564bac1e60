#include "platform/windows/windows_copy_in_place.h"

#include <array>
#include <cstdint>

#include "platform/windows/windows_failure.h"

namespace tarvolt::platform {

namespace {

OVERLAPPED at_offset(std::uint64_t offset) {
  OVERLAPPED at{};
  at.Offset = static_cast<DWORD>(offset & 0xFFFFFFFFU);
  at.OffsetHigh = static_cast<DWORD>(offset >> 32U);
  return at;
}

// Writes all of `bytes` to `to` at `offset`.
bool write_at(const WindowsCalls& calls, HANDLE to, std::uint64_t offset, const char* bytes,
              DWORD size) {
  while (size > 0) {
    OVERLAPPED at = at_offset(offset);
    DWORD put = 0;
    if (calls.write_file(to, bytes, size, &put, &at) == 0) return false;
    if (put == 0) {
      SetLastError(ERROR_DISK_FULL);
      return false;
    }
    offset += put;
    bytes += put;
    size -= put;
  }
  return true;
}

// Copies the new content from the temporary file into the file `to`, cut
// to its length and flushed.
bool copy_into(const WindowsCalls& calls, const OpenFile& file, HANDLE to) {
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
    if (!write_at(calls, to, offset, buffer.data(), got)) return false;
    offset += got;
  }
  // Positioned writes on a handle for synchronous use leave its pointer
  // after the last of them, where the file is to end.
  return calls.set_end_of_file(to) != 0 && calls.flush_file_buffers(to) != 0;
}

}  // namespace

Failure write_in_place(const WindowsCalls& calls, const OpenFile& file) {
  HANDLE target = open_shared(calls, file.target, GENERIC_WRITE);
  if (target == INVALID_HANDLE_VALUE) return failure_of(GetLastError());
  const Failure failure =
      copy_into(calls, file, target) ? Failure::none : failure_of(GetLastError());
  const Failure closed = close_file(calls, target);
  return failure != Failure::none ? failure : closed;
}

}  // namespace tarvolt::platform
