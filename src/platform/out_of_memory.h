#pragma once

#include <new>

namespace tarvolt::platform {

// What `call` gives, or `fallback` when memory runs out on the way: the
// calls of a host never throw.
template <class Call, class Fallback>
auto unless_out_of_memory(Fallback fallback, Call call) -> decltype(call()) {
  try {
    return call();
  } catch (const std::bad_alloc&) {
    return fallback;
  }
}

}  // namespace tarvolt::platform
