#pragma once

#include <optional>
#include <string>

#include "platform/host.h"
#include "platform/windows/win32_calls.h"

namespace tarvolt::platform {

enum class OpenMode : std::uint8_t { read, in_place, replacement };

// A Windows file behind a FileHandle.
struct OpenFile {
  HANDLE handle = INVALID_HANDLE_VALUE;
  OpenMode mode = OpenMode::read;
  bool disk = true;  // false for devices and pipes, which are neither cut nor flushed
  bool holds_close_events = false;  // closing the console waits until it is closed
  std::wstring target{};            // replacement: the file that the commit replaces
  std::wstring temporary{};         // replacement: the file that takes the new content
  std::wstring kept{};              // replacement: room for the old content's name meanwhile
  Failure broken = Failure::none;   // a failed write or cut; such a replacement never commits
};

// CloseHandle, its failure sorted.
Failure close_file(const Win32Calls& calls, HANDLE handle);

// The temporary file beside `target` (the path of the file itself, not of a
// link to it), made to take its place with the target's attributes, after
// the leftovers of earlier runs beside it are cleared. Nothing when the
// file has to be written in place instead. Throws std::bad_alloc before it
// creates anything.
Outcome<std::optional<OpenFile>> make_replacement(const Win32Calls& calls, std::wstring target,
                                                  DWORD attributes);

// Puts the replacement in its target's place for good. Succeeds exactly
// when the target's name holds the new content in the end; otherwise it
// holds the old content, unless every way to put either back failed. The
// temporary file and the old content's copy are removed only once the name
// holds one of the two.
Failure commit(const Win32Calls& calls, OpenFile& file);

// Closes the replacement and removes its temporary file.
void abandon(const Win32Calls& calls, OpenFile& file);

}  // namespace tarvolt::platform
