#pragma once

#include <array>
#include <string_view>

#include "channels/channel_record.h"

namespace tarvolt {

// What request_byte gives when the file holds no further byte.
inline constexpr int end_of_file = -1;

// The next byte of an input channel, 0 to 255, or end_of_file. Reads the next
// block when the buffer is used up. A 0x1A byte ends the file for good and is
// never handed out. Raises the read error when the host fails.
int request_byte(platform::Host& host, ChannelRecord& record);

// Hands the byte last requested out again on the next request.
void give_back(ChannelRecord& record);

// Which bytes end a run of buffered bytes.
using RunStops = std::array<bool, 256>;

// The stops for `bytes`, and 0x1A, which ends the file wherever it stands.
constexpr RunStops run_stops(std::string_view bytes) {
  RunStops stops{};
  stops[0x1A] = true;
  for (const char byte : bytes) stops[static_cast<unsigned char>(byte)] = true;
  return stops;
}

// The bytes that the next requests would hand out from the current block, up
// to the first stop byte or the block's end: nothing is read from the file
// and nothing is handed out until take_run() takes them.
std::string_view buffered_run(const ChannelRecord& record, const RunStops& stops);

// Hands out `count` bytes of the buffered run at once.
void take_run(ChannelRecord& record, std::size_t count);

}  // namespace tarvolt
