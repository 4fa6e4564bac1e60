#pragma once

#include <optional>
#include <string>

#include "platform/host.h"
#include "platform/windows/windows_calls.h"
#include "platform/windows/windows_files.h"

namespace tarvolt::platform {

// The hidden temporary file beside the file at `path` (the path of the file
// itself, not of a link to it), opened as `target`, made to take its place,
// after the leftovers of earlier runs beside it are cleared. It takes the
// target's DACL at once, and its attributes (hidden, system, archive,
// not-content-indexed) and creation time at the commit; not its owner, who
// is whoever runs the program, nor its alternate data streams. Nothing when
// the file has to be written in place instead. Throws std::bad_alloc before
// it creates anything.
Outcome<std::optional<OpenFile>> make_replacement(const WindowsCalls& calls, HANDLE target,
                                                  std::wstring path,
                                                  const BY_HANDLE_FILE_INFORMATION& information);

// Puts the replacement in its target's place for good, by one rename over
// the target's name, or where others keep the old file open so that nothing
// can be renamed over it, by writing the new content into it in place.
// Succeeds exactly when the name holds the new content; after a failure of
// the rename it holds the old content, but after a failure while writing in
// place it may hold part of each, as any write in place risks. The temporary
// file is removed.
Failure commit(const WindowsCalls& calls, OpenFile& file);

// Closes the replacement and removes its temporary file.
void abandon(const WindowsCalls& calls, OpenFile& file);

}  // namespace tarvolt::platform
