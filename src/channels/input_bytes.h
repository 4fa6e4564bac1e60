#pragma once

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

}  // namespace tarvolt
