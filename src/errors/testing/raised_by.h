#pragma once

// Test-only: what an action raises.

#include "errors/raise_error.h"

namespace tarvolt {

// The error number an action raises, 0 when it raises none.
inline ErrorCode raised_by(auto&& action) {
  try {
    action();
  } catch (const RunError& raised) {
    return raised.code;
  }
  return 0;
}

}  // namespace tarvolt
