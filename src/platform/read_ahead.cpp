/*
 * Keeps one buffer, which room() lends out for refilling and take() drains from next_ up to end_.
 */
#include "platform/read_ahead.h"

#include <algorithm>
#include <cstdlib>

namespace tarvolt::platform {

std::size_t ReadAhead::take(char* buffer, std::size_t size) {
  const std::size_t count = std::min(size, end_ - next_);
  std::copy_n(bytes_.get() + next_, count, buffer);
  next_ += count;
  return count;
}

char* ReadAhead::room() {
  if (!bytes_)
    bytes_.reset(static_cast<char*>(std::malloc(capacity)));  // NOLINT(cppcoreguidelines-no-malloc)
  return bytes_.get();
}

// A count of 0, as at end of file, makes the following take() give 0.
void ReadAhead::filled(std::size_t count) {
  next_ = 0;
  end_ = count;
}

}  // namespace tarvolt::platform
