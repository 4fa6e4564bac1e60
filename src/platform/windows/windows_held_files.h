#pragma once

#include "platform/windows/windows_calls.h"

namespace tarvolt::platform {

// Scanners, the indexer and sync clients open a file that was just made,
// closed or replaced, and hold it for a moment; a call on it fails
// meanwhile. Each call of the rewrite that may meet such a hold is tried
// again on the errors it can then give, and on those alone, so that a
// lasting refusal still ends the run at once.

// Another process has the file open in a way this opening or change does not share.
inline bool held(DWORD error) {
  return error == ERROR_SHARING_VIOLATION || error == ERROR_LOCK_VIOLATION;
}

// The same for a rename or a deletion, which a file being scanned or deleted
// by another process also refuses as access denied, as does a rename over a
// file that is open where Windows renames without POSIX semantics.
inline bool held_or_refused(DWORD error) {
  return held(error) || error == ERROR_ACCESS_DENIED;
}

// The pauses between the tries: doubled each time, five tries in just under
// a second, which outlasts the usual scan of a small file.
constexpr DWORD first_pause_ms = 64;
constexpr DWORD last_pause_ms = 512;

// Makes `call` (which gives whether it succeeded) until it succeeds or
// fails with an error that `passing` does not take for a passing hold, or
// the tries are spent. GetLastError() then tells the last failure.
template <class Call, class Passing>
bool tried_while_held(const WindowsCalls& calls, Call call, Passing passing) {
  for (DWORD pause = first_pause_ms;; pause *= 2) {
    if (call()) return true;
    if (pause > last_pause_ms || !passing(GetLastError())) return false;
    calls.sleep(pause);
  }
}

}  // namespace tarvolt::platform
