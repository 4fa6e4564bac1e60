#pragma once

#include <windows.h>

#include <optional>
#include <string>

#include "platform/host.h"
#include "platform/windows/windows_calls.h"

namespace tarvolt::platform {

// The kind of failure a Win32 error code (GetLastError) stands for. Codes 2
// to 31 are the old system's own error codes, and sort as they always have.
// The code is kept as the last failure, for its message.
Failure failure_of(DWORD error);

// The code of the last failure sorted on this thread since forget_failure();
// 0 for none.
DWORD last_failure();
void forget_failure();

// The system's own words for a Win32 error code, in English where the
// system has them, in plain ASCII; nothing when it has none or memory ran out.
std::optional<std::string> system_words(const WindowsCalls& calls, DWORD error);

// The same for the call that makes a new directory entry: there a lack of
// space means the directory can take no further entry.
Failure creation_failure_of(DWORD error);

}  // namespace tarvolt::platform
