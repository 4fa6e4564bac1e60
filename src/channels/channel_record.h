#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

#include "channels/channels.h"

namespace tarvolt {

// One per open channel, made at opening and destroyed by closing. It stays
// where it was made: `block` may point into it.
struct ChannelRecord {
  ChannelRecord() = default;
  ChannelRecord(const ChannelRecord&) = delete;
  ChannelRecord& operator=(const ChannelRecord&) = delete;

  std::uint8_t number = 0;
  ChannelMode mode = ChannelMode::input;
  platform::FileHandle file;
  Text path;  // canonical; the opening rules compare it
  // Output: bytes not yet written to the file. Input: the block last read,
  // unless the channel reads its file in a larger window.
  std::array<char, block_size> buffer{};
  // Input: where blocks are read, `capacity` bytes at a time: `buffer`, or
  // the read window of the channels for a file that may be read ahead.
  char* block = buffer.data();
  std::size_t capacity = block_size;
  std::size_t fill = 0;       // input: valid bytes in `block`
  std::size_t position = 0;   // input: the next byte to hand out
  std::uint16_t pending = 0;  // output: bytes in `buffer` that wait to be written
  bool cut_pending = false;   // output: the file is still to be cut at its start
  bool data_left = false;     // input: cleared for good at the end of the file
  // Output: a write has failed, so what the file would get is incomplete;
  // closing discards it instead of committing.
  bool write_failed = false;
};

}  // namespace tarvolt
