#include "platform/read_ahead.h"

#include <algorithm>

namespace tarvolt::platform {

std::size_t ReadAhead::take(char* buffer, std::size_t size) {
  const std::size_t count = std::min(size, end_ - next_);
  std::copy_n(bytes_.get() + next_, count, buffer);
  next_ += count;
  return count;
}

char* ReadAhead::room() {
  if (!bytes_) bytes_ = std::make_unique_for_overwrite<char[]>(capacity);
  return bytes_.get();
}

void ReadAhead::filled(std::size_t count) {
  next_ = 0;
  end_ = count;
}

}  // namespace tarvolt::platform
