#include "channels/block_items.h"

#include <algorithm>
#include <bit>
#include <cstdint>

#include "channels/item_bytes.h"
#include "channels/read_item.h"
#include "channels/stop_bytes.h"

namespace tarvolt {

namespace {

using namespace item_bytes;

// An item read straight from the block: its bytes, cleaned, and where the
// next item begins. A gathered item lies in the collecting buffer, not in
// the block, until the next item is gathered there.
struct BlockItem {
  std::string_view item;
  std::size_t next = 0;
  bool gathered = false;
};

// The bytes less their NULs, gathered in `room`.
std::string_view without_nuls(std::string_view bytes, Text& room) {
  copy_text(room, bytes);
  room.erase(std::remove(room.begin(), room.end(), '\0'), room.end());
  return room;
}

// The stops of plain items in a block, found 64 bytes at a time; the last
// mask found serves every item it covers.
class PlainMasks {
 public:
  PlainMasks(const char* block, std::size_t fill) : block_(block), fill_(fill) {}

  // The stops in the 64 bytes from `base`, a multiple of 64 below the fill.
  std::uint64_t at(std::size_t base) {
    if (base != base_) {
      base_ = base;
      mask_ = fill_ - base >= stop_block
                  ? stop_mask(block_ + base, StopSet::plain)
                  : stop_mask_plainly(block_ + base, fill_ - base, StopSet::plain);
    }
    return mask_;
  }

 private:
  const char* block_;
  std::size_t fill_;
  std::size_t base_ = static_cast<std::size_t>(-1);
  std::uint64_t mask_ = 0;
};

// The items of one block that it holds whole and of which collecting would
// drop no byte but NULs, found from left to right.
class BlockItems {
 public:
  BlockItems(const char* block, std::size_t fill) : block_(block), fill_(fill) {}

  PlainMasks& masks() { return masks_; }

  // The item whose blanks begin at `from`, or nothing when it must be
  // collected: it runs past the block, holds an LF or NUL, meets 0x1A, is
  // longer than an item may be, or is more than `temporaries` can hold.
  // The item at `from` when it is of the commonest kind: no blank or tab
  // around it, no quote in front, ended by a comma or a line end, and no
  // longer than `longest`. Nothing when it may be of another kind, which
  // at() then tells.
  bool plain_at(std::size_t from, std::size_t longest, BlockItem& found) {
    std::size_t start = from;
    while (start != fill_ && block_[start] == blank) ++start;
    if (start == fill_) return false;
    const char first = block_[start];
    if (first == tab || first == quote) return false;
    const std::size_t end = plain_stop(start);
    if (end == start || end - start > longest || end + 1 >= fill_) return false;
    const char stop = block_[end];
    if (stop != comma && stop != carriage_return) return false;
    std::size_t kept = end;
    while (block_[kept - 1] == blank) --kept;  // stops at `first`
    found.item = {block_ + start, kept - start};
    found.next = end + 1 + (stop == carriage_return && block_[end + 1] == line_feed ? 1 : 0);
    found.gathered = false;
    return true;
  }

  // Any item the block holds whole and collecting would not change but for
  // the NUL bytes it drops; such an item is gathered in `room` without them.
  bool any_at(std::size_t from, std::size_t longest, const TextStore& temporaries, Text& room,
              BlockItem& found) {
    return plain_at(from, longest, found) || at(from, temporaries, room, found);
  }

  bool at(std::size_t from, const TextStore& temporaries, Text& room, BlockItem& found) {
    std::size_t start = from;
    while (start != fill_ && block_[start] == blank) ++start;
    if (start == fill_) return false;

    // The collected bytes are block[start, end) less its NULs; the next item
    // begins at `next`.
    const bool quoted = block_[start] == quote;
    std::size_t end = 0;
    std::size_t nuls = 0;
    std::size_t after = 0;
    if (quoted) {
      end = find_stop(block_, start + 1, fill_, StopSet::quoted);
      for (; end != fill_ && block_[end] == nul; ++nuls) {
        end = find_stop(block_, end + 1, fill_, StopSet::quoted);
      }
      if (end == fill_ || block_[end] != quote) return false;  // 0x1A, or the block's end
      after = end + 1;
      while (after != fill_ && block_[after] == blank) ++after;
    } else {
      for (end = plain_stop(start); end != fill_ && block_[end] == nul; ++nuls) {
        end = plain_stop(end + 1);
      }
      after = end;
    }
    if (after == fill_) return false;
    std::size_t next = after + 1;
    switch (block_[after]) {
      case comma:
        break;
      case carriage_return:
        if (next == fill_) return false;  // the LF that may follow is in the next block
        if (block_[next] == line_feed) ++next;
        break;
      case end_of_file_byte:
      case line_feed:
        return false;  // the end, or a byte that joins lines
      default:
        if (!quoted) return false;
        next = after;  // it begins the next item
    }
    const std::size_t collected = end - start - nuls;
    if (collected > max_item_length || !temporaries.could_hold_temporary(collected)) {
      return false;  // collecting raises its error at the very byte
    }
    found.next = next;
    found.gathered = nuls != 0;
    std::string_view bytes(block_ + start, end - start);
    if (found.gathered) bytes = without_nuls(bytes, room);
    // A quoted item is what stands between its quotes.
    found.item = quoted ? bytes.substr(1) : clean_item(bytes);
    return true;
  }

 private:
  std::size_t plain_stop(std::size_t from) {
    for (;;) {
      const std::size_t base = from - from % stop_block;
      const std::uint64_t ahead = masks_.at(base) & (~std::uint64_t{0} << (from - base));
      if (ahead != 0) return base + static_cast<std::size_t>(std::countr_zero(ahead));
      from = base + stop_block;
      if (from >= fill_) return fill_;
    }
  }

  const char* block_;
  std::size_t fill_;
  PlainMasks masks_{block_, fill_};
};

// The longest item that collecting could take without an error.
std::size_t longest_collected(const TextStore& temporaries) {
  return std::min(max_item_length, temporaries.longest_temporary());
}

}  // namespace

std::optional<std::string_view> item_in_block(ChannelRecord& record, const TextStore& temporaries,
                                              Text& room) {
  if (!record.data_left) return std::nullopt;
  BlockItems items(record.block, record.fill);
  BlockItem found;
  if (!items.any_at(record.position, longest_collected(temporaries), temporaries, room, found)) {
    return std::nullopt;
  }
  record.position = found.next;
  return found.item;
}

namespace {

// What skipping has done so far: where the next item begins, and what the
// store and `slot` have been given.
struct Skipping {
  std::size_t position;
  std::size_t held;  // what `slot` holds, as far as the store knows
  std::string_view last;
  bool moved = false;  // `last` is still to go to `slot`
  bool done = false;   // stopped before an item that is not to be skipped
};

// Skips the plainest items, the bulk of a greeting file, walking the stop
// bytes 64 at a time: an item with no tab or quote in front, ended by a comma
// or a line end. Leaves any other item to BlockItems::at().
void skip_plain_items(const char* block, std::size_t fill, PlainMasks& masks, char mark,
                      std::size_t longest, TextStore& store, Skipping& skipping) {
  std::size_t position = skipping.position;
  std::size_t base = position - position % stop_block;
  std::uint64_t stops = masks.at(base) & (~std::uint64_t{0} << (position - base));
  for (;;) {
    while (stops == 0) {
      base += stop_block;
      if (base >= fill) break;
      stops = masks.at(base);
    }
    if (stops == 0) break;
    const std::size_t end = base + static_cast<std::size_t>(std::countr_zero(stops));
    std::size_t start = position;
    while (block[start] == blank) ++start;  // the stop at `end` is no blank
    const char stop = block[end];
    if (end - start > longest || (stop != comma && stop != carriage_return) ||
        (stop == carriage_return && end + 1 == fill)) {
      break;
    }
    std::size_t kept = end;
    if (start != end) {
      const char first = block[start];
      if (first == tab || first == quote) break;
      if (first == mark) {
        skipping.done = true;
        break;
      }
      while (block[kept - 1] == blank) --kept;  // stops at `first`
    }
    const std::size_t length = kept - start;
    if (!store.has_room_for(length)) {
      skipping.done = true;
      break;
    }
    store.replace(skipping.held, length);
    skipping.held = length;
    skipping.last = {block + start, length};
    skipping.moved = true;
    position = end + 1;
    if (stop == carriage_return && block[position] == line_feed) ++position;
    if (position - base < stop_block) {
      stops &= ~std::uint64_t{0} << (position - base);
    } else {
      base = position - position % stop_block;
      stops = position == fill ? 0 : masks.at(base) & (~std::uint64_t{0} << (position - base));
    }
  }
  skipping.position = position;
}

}  // namespace

void skip_dropped_items(ChannelRecord& record, char mark, const TextStore& temporaries, Text& room,
                        TextStore& store, Text& slot) {
  if (!record.data_left || record.position == record.fill) return;
  BlockItems items(record.block, record.fill);
  const std::size_t longest = longest_collected(temporaries);
  Skipping skipping{record.position, slot.size(), {}};
  BlockItem found;
  for (;;) {
    skip_plain_items(record.block, record.fill, items.masks(), mark, longest, store, skipping);
    if (skipping.done || skipping.position == record.fill ||
        !items.at(skipping.position, temporaries, room, found)) {
      break;
    }
    const std::string_view item = found.item;
    if ((!item.empty() && item.front() == mark) || !store.has_room_for(item.size())) break;
    store.replace(skipping.held, item.size());
    skipping.held = item.size();
    // A gathered item is gone with the next one gathered: it goes to its
    // place at once, the two buffers trading places.
    if (found.gathered) {
      room.erase(0, static_cast<std::size_t>(item.data() - room.data()));
      room.resize(item.size());
      slot.swap(room);
    }
    skipping.last = item;
    skipping.moved = !found.gathered;
    skipping.position = found.next;
  }
  record.position = skipping.position;
  if (skipping.moved) copy_text(slot, skipping.last);
}

}  // namespace tarvolt
