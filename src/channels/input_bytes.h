#pragma once

#include <string_view>

#include "channels/channel_record.h"
#include "channels/stop_bytes.h"

namespace tarvolt {

// What request_byte gives when the file holds no further byte.
inline constexpr int end_of_file = -1;

// request_byte() for the bytes it cannot take from the buffer at once: the
// end, the next block and 0x1A.
int request_byte_slowly(platform::Host& host, ChannelRecord& record);

// The next byte of an input channel, 0 to 255, or end_of_file. Reads the next
// block when the buffer is used up. A 0x1A byte ends the file for good and is
// never handed out. Raises the read error when the host fails.
inline int request_byte(platform::Host& host, ChannelRecord& record) {
  // Inline, since it runs for nearly every item: the buffered byte is the rule.
  if (record.data_left && record.position != record.fill) {
    const auto byte = static_cast<unsigned char>(record.block[record.position]);
    if (byte != 0x1A) {
      ++record.position;
      return byte;
    }
  }
  return request_byte_slowly(host, record);
}

// Hands the byte last requested out again on the next request.
inline void give_back(ChannelRecord& record) {
  --record.position;
}

// The bytes that the next requests would hand out from the current block, up
// to the first stop byte of `set` or the block's end: nothing is read from the
// file and nothing is handed out until take_run() takes them.
std::string_view buffered_run(const ChannelRecord& record, StopSet set);

// Hands out `count` bytes of the buffered run at once.
inline void take_run(ChannelRecord& record, std::size_t count) {
  record.position += count;
}

}  // namespace tarvolt
