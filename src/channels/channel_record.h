#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <variant>

#include "channels/channels.h"
#include "reading/item_reader.h"

namespace tarvolt {

// An output channel's side: the bytes not yet written to the file.
struct LineWriter {
  explicit LineWriter(platform::FileHandle handle) : file(handle) {}

  platform::FileHandle file;
  std::array<char, block_size> buffer{};
  std::uint16_t pending = 0;  // bytes in `buffer` that wait to be written
  bool cut_pending = true;    // the file is still to be cut at its start
  // A write has failed, so what the file would get is incomplete; closing
  // discards it instead of committing.
  bool write_failed = false;
};

// One per open channel, made at opening and destroyed by closing: an input
// channel reads its file, an output channel writes it.
struct ChannelRecord {
  ChannelRecord(std::uint8_t channel, Text canonical, platform::FileHandle file,
                std::unique_ptr<char[]> window, std::size_t window_size, unsigned threads)
      : number(channel),
        path(std::move(canonical)),
        side(std::in_place_type<ItemReader>, file, std::move(window), window_size, threads) {}
  ChannelRecord(std::uint8_t channel, Text canonical, platform::FileHandle file)
      : number(channel), path(std::move(canonical)), side(std::in_place_type<LineWriter>, file) {}
  ChannelRecord(const ChannelRecord&) = delete;
  ChannelRecord& operator=(const ChannelRecord&) = delete;
  ~ChannelRecord() = default;

  ChannelMode mode() const {
    return std::holds_alternative<ItemReader>(side) ? ChannelMode::input : ChannelMode::output;
  }
  ItemReader& reader() { return std::get<ItemReader>(side); }
  LineWriter& writer() { return std::get<LineWriter>(side); }
  platform::FileHandle file() const {
    return mode() == ChannelMode::input ? std::get<ItemReader>(side).file()
                                        : std::get<LineWriter>(side).file;
  }

  std::uint8_t number;
  Text path;  // canonical; the opening rules compare it
  std::variant<ItemReader, LineWriter> side;
};

}  // namespace tarvolt
