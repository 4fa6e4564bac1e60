#pragma once

#include "platform/host.h"

namespace tarvolt::platform {

// The host of the system the program was built for, made at the first call
// and alive to the end of the process. Making it takes no memory from the
// heap, so a process short of memory still gets as far as saying so.
Host& make_host();

}  // namespace tarvolt::platform
