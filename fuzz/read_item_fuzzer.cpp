// Arbitrary bytes as an input file, read item by item to the end the way a run
// reads the greeting file; checks what every item must be.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "counting_host.h"
#include "errors/raise_error.h"
#include "reading/item_reader.h"

namespace {

using fuzzing::CountingHost;
using fuzzing::require;

using tarvolt::ItemReader;

// The end of the file, as the channel sees it: a 0x1A byte ends it.
std::size_t end_of(const std::string& bytes) {
  const std::size_t stop = bytes.find('\x1a');
  return stop == std::string::npos ? bytes.size() : stop;
}

// Where the reader stands in the file: taken from the host, less what its
// buffer still holds.
std::size_t position_of(const CountingHost& host, const ItemReader& reader) {
  return host.bytes_read - reader.buffered();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  // NOLINTNEXTLINE(cppcoreguidelines-pro-type-reinterpret-cast): bytes as bytes
  const std::string bytes(reinterpret_cast<const char*>(data), size);
  const std::size_t end = end_of(bytes);
  CountingHost host;
  ItemReader reader(host.open_file(bytes), nullptr, 0);
  tarvolt::TextStore temporaries;
  tarvolt::Text room;  // the collecting buffer the channels keep between items

  try {
    while (!reader.at_end(host)) {
      const std::size_t start = position_of(host, reader);
      const std::size_t first = bytes.find_first_not_of(' ', start);
      const bool quoted = first < end && bytes[first] == '"';
      const std::string_view item = reader.read_item(host, temporaries, room);
      const std::size_t after = position_of(host, reader);
      require(item.find('\0') == std::string::npos);
      require(item.size() <= tarvolt::max_item_length);
      require(quoted || item.find_first_of("\r\n") == std::string::npos);
      require(after > start && after <= end);  // on, and never past the end
    }
  } catch (const tarvolt::RunError& raised) {
    // 62: only blanks left; 5: an item too long; 14: no room in the store.
    require(raised.code == 62 || raised.code == 5 || raised.code == 14);
  }
  require(position_of(host, reader) <= end);
  return 0;
}
