#pragma once

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/host.h"
#include "platform/windows/windows_calls.h"

namespace tarvolt::platform {

// The most threads that may run at once beside the program's own.
inline constexpr std::size_t most_threads = 16;

enum class OpenMode : std::uint8_t { read, in_place, replacement };

// A Windows file behind a FileHandle.
struct OpenFile {
  HANDLE handle = INVALID_HANDLE_VALUE;
  OpenMode mode = OpenMode::read;
  bool disk = true;        // false for devices and pipes, which are neither cut nor flushed
  std::uint64_t size = 0;  // a file on a disk read: its size when it was opened
  bool holds_close_events = false;              // closing the console waits until it is closed
  std::wstring target{};                        // replacement: the file that the commit replaces
  std::wstring temporary{};                     // replacement: the file that takes the new content
  DWORD attributes = 0;                         // replacement: the target's, given at the commit
  FILETIME created{};                           // replacement: the target's creation time
  std::vector<std::uint64_t> rename_request{};  // replacement: FILE_RENAME_INFO to the target
  Failure broken = Failure::none;  // a failed write or cut; such a replacement never commits
  // A file read at positions: each of the host's threads reads it through a
  // handle of its own, opened at its first read (nullptr until then;
  // INVALID_HANDLE_VALUE where none could be had, and the shared one serves).
  std::array<HANDLE, most_threads> readers{};
};

// What the openings of the greeting file share with others, but for the
// temporary file's: everything a replacement allows.
constexpr DWORD any_sharing = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;

// Whether a call on a file failed for want of support (a file system, a
// redirector or a Windows without it) rather than for the file itself.
inline bool unsupported(DWORD error) {
  return error == ERROR_INVALID_FUNCTION || error == ERROR_NOT_SUPPORTED ||
         error == ERROR_INVALID_PARAMETER || error == ERROR_CALL_NOT_IMPLEMENTED;
}

// An existing file opened sharing everything, tried again while another
// program holds it; INVALID_HANDLE_VALUE and the last error set when that
// does not pass.
HANDLE open_shared(const WindowsCalls& calls, const std::wstring& path, DWORD access,
                   DWORD flags = FILE_ATTRIBUTE_NORMAL);

// CloseHandle, its failure sorted.
Failure close_file(const WindowsCalls& calls, HANDLE handle);

// ReadFile and WriteFile count in a DWORD: a larger request goes in parts.
inline DWORD transfer_size(std::size_t size) {
  return static_cast<DWORD>(std::min<std::size_t>(size, std::size_t{1} << 30U));
}

// A call on a handle opened for synchronous use, at a position of the file.
inline OVERLAPPED at_offset(std::uint64_t offset) {
  OVERLAPPED at{};
  at.Offset = static_cast<DWORD>(offset & 0xFFFFFFFFU);
  at.OffsetHigh = static_cast<DWORD>(offset >> 32U);
  return at;
}

// WriteFile until all of `bytes` has gone out, at the handle's pointer or,
// where `offset` is given, from there on; `taken` counts the bytes that
// went out. Nothing when all did; else the error of the write that failed,
// or NO_ERROR for one that took nothing at all, which has found the medium
// full without the system saying so.
std::optional<DWORD> write_whole(const WindowsCalls& calls, HANDLE handle, std::string_view bytes,
                                 std::size_t& taken,
                                 std::optional<std::uint64_t> offset = std::nullopt);

}  // namespace tarvolt::platform
