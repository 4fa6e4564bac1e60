#pragma once

#include <windows.h>

namespace tarvolt::platform {

// Closing the console window, logging off and shutting down end the process
// as soon as its console handler returns, on a thread of the system's own.
// While a file is being rewritten the handler waits for the rewrite to end
// first, for as long as the system allows, so that the rewrite is not cut
// off half way. Holds nest.
void begin_rewrite();
void end_rewrite();

// Waits while a rewrite is under way, up to `most` milliseconds; gives
// whether none is under way any more.
bool wait_for_rewrites(DWORD most);

}  // namespace tarvolt::platform
