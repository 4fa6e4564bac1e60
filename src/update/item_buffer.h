#pragma once

#include <algorithm>
#include <cstddef>

#include "texts/text_store.h"

namespace tarvolt {

// How short the dropped items must be that go by in bulk, each as if stored
// in item_buffer in turn: storing any one of them, and any two in turn, must
// fit the store as it stands, so that none of those stores could fail or grow
// it, and storing the last alone does all that storing each would have done.
// A stored text of fewer than n bytes takes at most n + 6.
inline std::size_t skippable_length(const TextStore& store, const Text& item_buffer) {
  const std::size_t free = store.capacity() - store.used();
  const std::size_t without_buffer = free + TextStore::cost(item_buffer.size());
  const std::size_t one = free > 6 ? free - 6 : 0;
  const std::size_t each_of_two = without_buffer / 2 > 6 ? without_buffer / 2 - 6 : 0;
  return std::min(one, each_of_two);
}

}  // namespace tarvolt
