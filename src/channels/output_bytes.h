#pragma once

#include <string_view>

#include "channels/channel_record.h"

namespace tarvolt {

// These give the error number of a failed write, or 0 when everything went
// out; error::disk_full when the file took fewer bytes than it was given.

// Sends the pending bytes to the file, cutting the file first at the first
// writing out. The pending bytes are gone even when the write fails.
[[nodiscard]] ErrorCode write_out(platform::Host& host, LineWriter& writer);

// Adds bytes to the buffer, writing it out when it is full and a further
// byte is to come; 512 or more bytes left after that go to the file at once.
[[nodiscard]] ErrorCode add_bytes(platform::Host& host, LineWriter& writer, std::string_view bytes);

}  // namespace tarvolt
