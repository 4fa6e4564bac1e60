/*
 * Keeps the account of used bytes ahead of the texts: room is taken first, so a text that does not
 * fit raises before its bytes are touched.
 */
#include "texts/text_store.h"

#include <algorithm>

#include "errors/error_codes.h"

namespace tarvolt {

void TextStore::grow(std::size_t old_length, std::size_t new_length) {
  reserve(used_ - cost(old_length) + cost(new_length));
}

void TextStore::grow_to(std::size_t needed) {
  // Needing 32,776 gives 32,784; with a limit of 100, needing 97 gives 112, cut back to 100.
  const std::size_t grown = (needed + 15) / 16 * 16;
  if (needed > limit_) raise_error(error::out_of_string_space);
  capacity_ = std::min(grown, limit_);
}

void TextStore::assign(Text& slot, std::string_view value) {
  replace(slot.size(), value.size());
  copy_text(slot, value);
}

void TextStore::begin_temporary() {
  if (temporaries_ == most_temporaries) raise_error(error::string_formula_too_complex);
  ++temporaries_;
}

void TextStore::end_temporary(std::size_t length) {
  used_ -= cost(length);
  --temporaries_;
}

TemporaryText::TemporaryText(TextStore& store, Text& room) : store_(store), text_(room) {
  // Raises before anything is counted, and no destructor follows a failed constructor, so the
  // count stays balanced.
  store_.begin_temporary();
  text_.clear();
}

TemporaryText::~TemporaryText() {
  store_.end_temporary(length_);
}

void TemporaryText::count(std::size_t count) {
  // May raise, so length_ changes only afterwards and the destructor gives back exactly what was
  // taken.
  store_.grow(length_, length_ + count);
  length_ += count;
}

void TemporaryText::push_back(char byte) {
  count(1);
  append_text(text_, {&byte, 1});
}

void TemporaryText::append(std::string_view bytes) {
  if (bytes.empty()) return;
  count(bytes.size());
  append_text(text_, bytes);
}

bool TemporaryText::can_append(std::size_t count) const {
  return store_.can_grow(length_, length_ + count);
}

}  // namespace tarvolt
