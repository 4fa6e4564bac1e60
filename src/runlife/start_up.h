#pragma once

#include "platform/host.h"

namespace tarvolt {

// The entry of the process: set-up, the one update run, and its end.
[[noreturn]] void start_up(platform::Host& host);

}  // namespace tarvolt
