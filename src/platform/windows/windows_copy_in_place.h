#pragma once

#include "platform/host.h"
#include "platform/windows/windows_calls.h"
#include "platform/windows/windows_files.h"

namespace tarvolt::platform {

// Where others hold the old file open on a Windows or a file system
// without POSIX semantics, nothing can be renamed over it until they close
// it. A hold that outlasts the tries is treated as a holder that does not
// share deletion: the new content of the replacement `file` is copied into
// the old file in place, shared as others share it, cut to its length and
// flushed. The opening is waited for as any is: another run's new file,
// just renamed over the name, is held by that run until it closes it a
// moment later.
Failure write_in_place(const WindowsCalls& calls, const OpenFile& file);

}  // namespace tarvolt::platform
