#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>

#include "platform/host.h"
#include "platform/windows/windows_calls.h"

namespace tarvolt::platform {

enum class OpenMode : std::uint8_t { read, in_place, replacement };

// A Windows file behind a FileHandle.
struct OpenFile {
  HANDLE handle = INVALID_HANDLE_VALUE;
  OpenMode mode = OpenMode::read;
  bool disk = true;        // false for devices and pipes, which are neither cut nor flushed
  std::uint64_t size = 0;  // a file on a disk read: its size when it was opened
  bool holds_close_events = false;  // closing the console waits until it is closed
  std::wstring target{};            // replacement: the file that the commit replaces
  std::wstring temporary{};         // replacement: the file that takes the new content
  std::wstring kept{};              // replacement: room for the old content's name meanwhile
  Failure broken = Failure::none;   // a failed write or cut; such a replacement never commits
};

// CloseHandle, its failure sorted.
Failure close_file(const WindowsCalls& calls, HANDLE handle);

// ReadFile and WriteFile count in a DWORD: a larger request goes in parts.
inline DWORD transfer_size(std::size_t size) {
  return static_cast<DWORD>(std::min<std::size_t>(size, std::size_t{1} << 30U));
}

}  // namespace tarvolt::platform
