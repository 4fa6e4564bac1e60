#include "update/item_buffer.h"

#include <gtest/gtest.h>

#include "texts/text_store.h"

namespace tarvolt {
namespace {

// Storing any two items shorter than skippable_length() in item_buffer in
// turn neither fails nor grows the store, and leaves it as storing the second
// alone does.
TEST(ItemBuffer, ItemsShorterThanSkippableGoByWithoutTouchingTheStore) {
  struct Case {
    std::size_t limit;
    std::size_t filler;  // bytes of other texts
    std::size_t buffer;  // what item_buffer holds
  };
  const Case cases[] = {{TextStore::largest_size, 0, 0},
                        {TextStore::largest_size, 30000, 10},
                        {TextStore::largest_size, 32600, 0},
                        {TextStore::largest_size, 32000, 500},
                        {400, 100, 50},
                        {60, 20, 2},
                        {20, 8, 0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.limit << " " << c.filler << " " << c.buffer);
    TextStore store(c.limit);
    Text filler;
    Text item_buffer;
    store.assign(filler, Text(c.filler, 'f'));
    store.assign(item_buffer, Text(c.buffer, 'b'));
    const std::size_t shorter_than = skippable_length(store, item_buffer);
    if (shorter_than == 0) continue;
    // The worst items: odd lengths take a byte of rounding.
    const std::size_t longest = (shorter_than - 1) % 2 == 1 ? shorter_than - 1 : shorter_than - 2;
    const std::size_t capacity = store.capacity();
    const std::size_t used_after =
        store.used() - TextStore::cost(c.buffer) + TextStore::cost(longest);
    store.assign(item_buffer, Text(longest, 'x'));
    store.assign(item_buffer, Text(longest, 'y'));
    EXPECT_EQ(store.capacity(), capacity);
    EXPECT_EQ(store.used(), used_after);
  }
}

}  // namespace
}  // namespace tarvolt
