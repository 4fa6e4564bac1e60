#pragma once

#include <cstddef>

#include "platform/host.h"

namespace tarvolt::platform {

// One row of a host's table of error codes: the kind of failure a code
// stands for. Both hosts sort their codes this way.
template <class Code>
struct Sorting {
  Code error;
  Failure failure;
};

// The kind of failure of `error` in `sortings`; Failure::other for a code the
// table does not name.
template <class Code, std::size_t count>
Failure sorted_failure(const Sorting<Code> (&sortings)[count], Code error) {
  for (const Sorting<Code>& sorting : sortings) {
    if (sorting.error == error) return sorting.failure;
  }
  return Failure::other;
}

}  // namespace tarvolt::platform
