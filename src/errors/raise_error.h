#pragma once

#include <cstdint>

namespace tarvolt {

// Class in the high byte, number within the class in the low byte. A numbered
// error may be given by its number alone: a high byte of 0 means class 0x10.
using ErrorCode = std::uint16_t;

// Where raise_error was called; the default report prints it as the code address.
struct CallSite {
  const char* file = "";
  unsigned line = 0;

  static constexpr CallSite here(const char* file = __builtin_FILE(),
                                 unsigned line = __builtin_LINE()) {
    return CallSite{file, line};
  }
};

// A raised run-time error travels as this exception. It is caught only where
// an error is handled: start-up, the update run's handler, the end sequence.
struct RunError {
  ErrorCode code;
  CallSite site;
};

// Abandons the operation that calls it; never returns.
[[noreturn]] inline void raise_error(ErrorCode code, CallSite site = CallSite::here()) {
  throw RunError{code, site};
}

}  // namespace tarvolt
