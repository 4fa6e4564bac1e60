#pragma once

#include <windows.h>

#include "platform/host.h"

namespace tarvolt::platform {

// The kind of failure a Win32 error code (GetLastError) stands for. Codes 2
// to 31 are the old system's own error codes, and sort as they always have.
// The code is kept as the last failure, for its message.
Failure failure_of(DWORD error);

// The code of the last failure sorted on this thread since forget_failure();
// 0 for none.
DWORD last_failure();
void forget_failure();

// The same for the call that makes a new directory entry: there a lack of
// space means the directory can take no further entry.
Failure creation_failure_of(DWORD error);

}  // namespace tarvolt::platform
