#pragma once

#include <array>
#include <cstdint>

#include "channels/channels.h"

namespace tarvolt {

// One per open channel, made at opening and destroyed by closing.
struct ChannelRecord {
  std::uint8_t number = 0;
  ChannelMode mode = ChannelMode::input;
  platform::FileHandle file;
  Text path;  // canonical; the opening rules compare it
  // Input: the block last read. Output: bytes not yet written to the file.
  std::array<char, block_size> buffer{};
  std::uint16_t fill = 0;      // input: valid bytes in `buffer`
  std::uint16_t position = 0;  // input: the next byte to hand out
  std::uint16_t pending = 0;   // output: bytes in `buffer` that wait to be written
  bool cut_pending = false;    // output: the file is still to be cut at its start
  bool data_left = false;      // input: cleared for good at the end of the file
  // Output: a write has failed, so what the file would get is incomplete;
  // closing discards it instead of committing.
  bool write_failed = false;
};

}  // namespace tarvolt
