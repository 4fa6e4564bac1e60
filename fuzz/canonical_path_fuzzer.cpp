// Arbitrary paths, from drive C: in one of a few current directories, through
// the canonical path; checks every path it accepts.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "channels/channels.h"
#include "platform/testing/memory_host.h"

namespace {

void require(bool holds) {
  if (!holds) std::abort();
}

bool is_separator(char byte) {
  return byte == '\\' || byte == '/';
}

// No "." or ".." component is left. Empty ones may be: separators stand as
// they were given, two in a row included.
bool stays_below_the_root(const std::string& below) {
  std::size_t start = 0;
  while (start <= below.size()) {
    std::size_t stop = start;
    while (stop < below.size() && !is_separator(below[stop])) ++stop;
    const std::string component = below.substr(start, stop - start);
    if (component == "." || component == "..") return false;
    start = stop + 1;
  }
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  static const char* const directories[] = {"", "SP", "SP\\CFG", "A\\B\\C\\D\\E\\F\\G\\H"};
  tarvolt::platform::MemoryHost host;
  host.set_drive('C', directories[data[0] % 4]);
  host.set_drive('D');
  // NOLINTNEXTLINE(cppcoreguidelines-pro-type-reinterpret-cast): bytes as bytes
  const tarvolt::Text path(reinterpret_cast<const char*>(data + 1), size - 1);

  tarvolt::Text canonical;
  try {
    canonical = tarvolt::canonical_path(host, path);
  } catch (const tarvolt::RunError& raised) {
    require(raised.code == 64 || raised.code == 68);  // a bad name, a missing drive
    return 0;
  }
  require(canonical.size() >= 3 && canonical.size() <= 129);
  require((canonical[0] == 'C' || canonical[0] == 'D') && canonical[1] == ':' &&
          is_separator(canonical[2]));
  for (const char byte : canonical) require(byte < 'a' || byte > 'z');
  require(stays_below_the_root(canonical.substr(3)));
  // A canonical path is its own canonical path.
  require(tarvolt::canonical_path(host, canonical) == canonical);
  return 0;
}
