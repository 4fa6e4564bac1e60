#pragma once

// What the reading fuzz targets share: an in-memory host that counts the
// bytes a channel has taken from its file, and the check that stops a run.
#include <cstddef>
#include <cstdlib>
#include <string>

#include "platform/testing/memory_host.h"

namespace fuzzing {

class CountingHost : public tarvolt::platform::MemoryHost {
 public:
  tarvolt::platform::Outcome<std::size_t> read(tarvolt::platform::FileHandle file, char* buffer,
                                               std::size_t size) override {
    const auto got = MemoryHost::read(file, buffer, size);
    bytes_read += got.value;
    return got;
  }
  // `bytes` as the one file, opened for reading.
  tarvolt::platform::FileHandle open_file(const std::string& bytes) {
    add_file("C:\\IN.TXT", bytes);
    return open_read("C:\\IN.TXT").value;
  }

  std::size_t bytes_read = 0;
};

inline void require(bool holds) {
  if (!holds) std::abort();
}

}  // namespace fuzzing
