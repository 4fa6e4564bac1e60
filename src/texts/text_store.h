#pragma once

#include <cstddef>
#include <string_view>

#include "texts/text.h"

namespace tarvolt {

// The space that stored text values take. The bytes themselves live in the
// std::string of each value; the store keeps the account that decides when a
// text no longer fits, so a run fails exactly where a store of this size
// would run out.
class TextStore {
 public:
  static constexpr std::size_t start_size = 32768;
  static constexpr std::size_t largest_size = 65520;
  static constexpr int most_temporaries = 20;

  explicit TextStore(std::size_t limit = largest_size)
      : limit_(limit), capacity_(limit < start_size ? limit : start_size) {}

  // Bytes that a stored text of `length` bytes takes: the text, rounded up to
  // an even length, and its six bytes of bookkeeping. The empty text takes none.
  static std::size_t cost(std::size_t length) { return length == 0 ? 0 : length + 6 + length % 2; }

  // Whether replace() would find room for a text of `length` bytes: the old
  // one still takes its room then.
  bool has_room_for(std::size_t length) const { return used_ + cost(length) <= limit_; }

  // Makes room for a text of `new_length` bytes that is to replace one of
  // `old_length` bytes. The old text still takes its room until the new one
  // has been stored. Raises 14 when the new text does not fit.
  void replace(std::size_t old_length, std::size_t new_length) {
    reserve(used_ + cost(new_length));
    used_ -= cost(old_length);
  }

  // Makes room for a text of `old_length` bytes to grow in place to
  // `new_length`, as the intermediate text at the top of the store does: only
  // the longer text needs room. Raises 14 when it does not fit.
  void grow(std::size_t old_length, std::size_t new_length);

  // Whether grow(old_length, new_length) would find room.
  bool can_grow(std::size_t old_length, std::size_t new_length) const {
    return used_ - cost(old_length) + cost(new_length) <= limit_;
  }

  // Stores `value` in the variable `slot`; raises 14 when it does not fit.
  void assign(Text& slot, std::string_view value);

  // Whether an intermediate text of `length` bytes could begin and grow to
  // that length.
  bool could_hold_temporary(std::size_t length) const {
    return temporaries_ < most_temporaries && can_grow(0, length);
  }

  // The length of the longest intermediate text that could begin now, or a
  // little less (an odd length may fit where this says not): 0 when none can.
  std::size_t longest_temporary() const {
    if (temporaries_ == most_temporaries || limit_ - used_ < 7) return 0;
    return limit_ - used_ - 7;
  }

  // Intermediate texts are counted as well as measured.
  void begin_temporary();  // raises 16 past most_temporaries
  void end_temporary(std::size_t length);

  std::size_t used() const { return used_; }
  std::size_t capacity() const { return capacity_; }

 private:
  // Takes the store to `needed` used bytes, growing it when it must.
  void reserve(std::size_t needed) {
    if (needed > capacity_) grow_to(needed);
    used_ = needed;
  }
  // Grows the store's account in paragraphs of 16 bytes (its memory is the
  // texts' own, reserved at start-up); raises 14 past its limit.
  void grow_to(std::size_t needed);

  std::size_t limit_;
  std::size_t capacity_;
  std::size_t used_ = 0;
  int temporaries_ = 0;
};

// An intermediate text in a store: counted while it lives, grown a byte at a
// time, each byte accounted for.
class TemporaryText {
 public:
  explicit TemporaryText(TextStore& store) : TemporaryText(store, own_) {}
  // Collects into `room`, emptied first. Its capacity outlives the text, so a
  // caller that keeps one saves an allocation per text.
  TemporaryText(TextStore& store, Text& room);
  ~TemporaryText();
  TemporaryText(const TemporaryText&) = delete;
  TemporaryText& operator=(const TemporaryText&) = delete;

  // Raise 14 when the store cannot hold the longer text.
  void push_back(char byte);
  void append(std::string_view bytes);
  // Accounts for `count` more bytes that the owner keeps elsewhere for now:
  // the text is as long as it has been counted, whatever `room` holds.
  void count(std::size_t count);
  // Whether append() would find room for `count` more bytes.
  bool can_append(std::size_t count) const;
  const Text& text() const { return text_; }
  std::size_t size() const { return length_; }

 private:
  TextStore& store_;
  Text own_;
  Text& text_;
  std::size_t length_ = 0;
};

}  // namespace tarvolt
