#pragma once

#include <optional>
#include <string>

#include "platform/host.h"
#include "platform/windows/windows_calls.h"
#include "platform/windows/windows_files.h"

namespace tarvolt::platform {

// The temporary file beside `target` (the path of the file itself, not of a
// link to it), made to take its place with the target's attributes, after
// the leftovers of earlier runs beside it are cleared. Nothing when the
// file has to be written in place instead. Throws std::bad_alloc before it
// creates anything.
Outcome<std::optional<OpenFile>> make_replacement(const WindowsCalls& calls, std::wstring target,
                                                  DWORD attributes);

// Puts the replacement in its target's place for good. Succeeds exactly
// when the target's name holds the new content in the end; otherwise it
// holds the old content, unless every way to put either back failed. The
// temporary file and the old content's copy are removed only once the name
// holds one of the two.
Failure commit(const WindowsCalls& calls, OpenFile& file);

// Closes the replacement and removes its temporary file.
void abandon(const WindowsCalls& calls, OpenFile& file);

}  // namespace tarvolt::platform
