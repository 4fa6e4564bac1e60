#pragma once

// The reading engine: the one header the rest of the program reads items
// through. Whatever path an item takes (the byte-by-byte collector, the
// block scanner over a window, or the parts read on threads), a reader gives
// the same items, raises the same errors at the same byte, and leaves the
// same account in the text store as the collector alone would: the fast
// paths only ever pass what the collector would have given, and hand every
// byte they cannot tell plainly back to it.

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <string_view>

#include "platform/host.h"
#include "reading/item_bytes.h"
#include "reading/part_reading.h"
#include "reading/stop_bytes.h"
#include "texts/text.h"
#include "texts/text_store.h"

namespace tarvolt {

inline constexpr int block_size = 512;
inline constexpr std::size_t max_item_length = 32766;

// What skip_items() passed: how many items, and the last of them, valid until
// the channel is read again.
struct SkippedItems {
  std::size_t count = 0;
  std::string_view last;
};

// Reads one file item by item, in blocks of block_size in a buffer of its own
// or in a larger window it is given. An item that the buffer holds whole comes
// back as a part of it; one that must be put together (across the buffer's
// edge, or without the bytes that collecting drops) is gathered in a room the
// caller keeps, as an intermediate text of the caller's store. A large file
// read in a window may be read on up to `threads` threads of the host besides.
class ItemReader {
 public:
  ItemReader(platform::FileHandle file, std::unique_ptr<char[]> window, std::size_t window_size,
             unsigned threads = 0);
  ItemReader(const ItemReader&) = delete;
  ItemReader& operator=(const ItemReader&) = delete;
  ~ItemReader() = default;

  platform::FileHandle file() const { return file_; }
  // The window it was given, if any, for a reader to come.
  std::unique_ptr<char[]> take_window() { return std::move(window_); }
  // Ends the reading in parts, waiting for its threads: before the file closes.
  void stop_parts() { parts_.reset(); }

  // Where in the file the next byte to hand out stands: the bytes handed out
  // or passed so far, given-back ones not counted.
  std::uint64_t file_position() const { return file_offset_ + position_; }

  // Has the file from here to the last of `edges` read in the parts between
  // them (the first edge is file_position()) on up to `threads` threads,
  // each reading `window_size` bytes at a time, for skip_items() with
  // `mark`; left alone when none can start. From here on the reader reads
  // at positions. What it gives stays the same to the byte.
  void read_in_parts(platform::Host& host, char mark, std::span<const std::uint64_t> edges,
                     std::size_t window_size, unsigned threads);

  // Whether no byte but the end remains; looks one byte ahead and gives it back.
  bool at_end(platform::Host& host);

  // The next item, valid until the reader is used again. Raises 62 when only
  // blanks remain before the end, 5 when more than max_item_length bytes are
  // collected, 14 when `temporaries` runs out; the bytes taken stay taken.
  std::string_view read_item(platform::Host& host, TextStore& temporaries, Text& room);

  // What as many read_item() calls would give as the buffer tells at once, in
  // whole blocks, for items that do not begin with `mark` and are shorter
  // than `shorter_than` bytes: how many, and the last of them. May pass none,
  // and passes none when `shorter_than` is not above longest_scanned_span;
  // the next read_item() gives the item it stopped before.
  SkippedItems skip_items(platform::Host& host, char mark, std::size_t shorter_than,
                          TextStore& temporaries, Text& room);

  // Bytes read from the file that the reader has not handed out yet.
  std::size_t buffered() const { return fill_ - position_; }

 private:
  class Collector;

  // The parts a file of this size is read in on threads: none below
  // parallel_size, else parts of at least part_size each.
  static constexpr std::uint64_t parallel_size = std::uint64_t{8} << 20U;
  static constexpr std::uint64_t part_size = std::uint64_t{1} << 20U;
  void plan_parts(platform::Host& host, char mark);
  // Takes the reader to `offset`; false when a read from there found the
  // file ending before `reach`.
  bool move_to(platform::Host& host, std::uint64_t offset, std::uint64_t reach);
  // Moves to the last item of `run`, when the file still holds the run.
  bool take_run(platform::Host& host, const ScannedRun& run);

  char* bytes() { return window_ ? window_.get() : block_.data(); }

  // The next byte, 0 to 255, or end_of_file. A 0x1A byte ends the file for
  // good and is never handed out. Raises the read error when the host fails.
  int request_byte(platform::Host& host) {
    // Inline, since it runs for nearly every item: the buffered byte is the rule.
    if (data_left_ && position_ != fill_) {
      const auto byte = static_cast<unsigned char>(bytes()[position_]);
      if (byte != static_cast<unsigned char>(item_bytes::end_of_file_byte)) {
        ++position_;
        return byte;
      }
    }
    return request_byte_slowly(host);
  }
  int request_byte_slowly(platform::Host& host);
  bool read_block(platform::Host& host);
  // The buffered bytes up to the next stop of `set`, not yet handed out.
  std::string_view buffered_run(StopSet set);

  platform::FileHandle file_;
  std::unique_ptr<char[]> window_;
  std::size_t capacity_;
  std::size_t fill_ = 0;           // valid bytes in the buffer
  std::size_t position_ = 0;       // the next byte to hand out
  std::uint64_t file_offset_ = 0;  // where in the file the buffer begins
  bool data_left_ = true;          // cleared for good at the end of the file
  unsigned threads_;
  bool parts_planned_ = false;
  bool positioned_ = false;  // reads at positions, since the parts read the file too
  std::unique_ptr<PartReading> parts_;
  std::array<char, block_size> block_{};
};

// What request_byte gives when the file holds no further byte.
inline constexpr int end_of_file = -1;

// The item that the collected bytes make: leading blanks and tabs gone, then
// either the text inside a leading double quote or the rest less its
// trailing blanks. A part of `collected`. Plain loops: an item's edges are a
// byte or two, too few for a search.
inline std::string_view clean_item(std::string_view collected) {
  using namespace item_bytes;
  std::size_t start = 0;
  while (start != collected.size() && (collected[start] == blank || collected[start] == tab)) {
    ++start;
  }
  if (start == collected.size()) return {};
  if (collected[start] == quote) {
    std::size_t close = start + 1;
    while (close != collected.size() && collected[close] != quote) ++close;
    return collected.substr(start + 1, close - start - 1);
  }
  std::size_t end = collected.size();
  while (collected[end - 1] == blank) --end;  // stops at the non-blank byte at `start`
  return collected.substr(start, end - start);
}

}  // namespace tarvolt
