#pragma once

#include "platform/host.h"

namespace tarvolt::platform {

// The kind of failure an errno from a host call stands for.
Failure failure_of(int error);

// The same for the call that makes a new directory entry: there a lack of
// space means the directory can take no further entry.
Failure creation_failure_of(int error);

}  // namespace tarvolt::platform
