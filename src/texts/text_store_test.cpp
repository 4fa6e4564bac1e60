/*
 * Checks the byte account of TextStore and its temporaries, then the length limit of joins and the
 * call site that raise_error records. Small limits such as 100 and 64 bring the edge of a store
 * within reach of short texts.
 */
#include "texts/text_store.h"

#include <gtest/gtest.h>

#include "errors/error_codes.h"
#include "errors/testing/raised_by.h"

namespace tarvolt {
namespace {

TEST(TextStore, CostIsLengthPlusSixRoundedToEven) {
  EXPECT_EQ(TextStore::cost(0), 0U);
  EXPECT_EQ(TextStore::cost(1), 8U);
  EXPECT_EQ(TextStore::cost(2), 8U);
  EXPECT_EQ(TextStore::cost(17), 24U);
  EXPECT_EQ(TextStore::cost(32766), 32772U);
}

TEST(TextStore, GrowsFromItsStartSizeToTheLargest) {
  TextStore store;
  EXPECT_EQ(store.capacity(), TextStore::start_size);
  Text a;
  Text b;
  store.assign(a, Text(30000, 'a'));
  // Each text costs 30,006, so the second takes the account to 60,012 and the capacity to 60,016,
  // the next multiple of 16.
  store.assign(b, Text(30000, 'b'));
  EXPECT_EQ(store.used(), 60012U);
  EXPECT_GT(store.capacity(), TextStore::start_size);
  EXPECT_LE(store.capacity(), TextStore::largest_size);
  Text c;
  // 60,012 + 6,006 is 66,018, past the limit of 65,520.
  EXPECT_EQ(raised_by([&] { store.assign(c, Text(6000, 'c')); }), error::out_of_string_space);
  EXPECT_TRUE(c.empty());
  EXPECT_EQ(store.used(), 60012U);
}

TEST(TextStore, ReplacingNeedsRoomForTheNewTextBeforeTheOldGoes) {
  TextStore store(100);
  Text slot;
  store.assign(slot, Text(50, 'x'));  // 56 bytes
  // 56 + 46 is 102, over the limit of 100, though the new text alone would fit.
  EXPECT_EQ(raised_by([&] { store.assign(slot, Text(40, 'y')); }), error::out_of_string_space);
  store.assign(slot, Text(30, 'y'));  // 56 + 36 fits, then 56 is freed
  EXPECT_EQ(store.used(), 36U);
  store.assign(slot, Text());
  EXPECT_EQ(store.used(), 0U);
}

TEST(TextStore, TemporariesAreCountedAndReleased) {
  TextStore store(64);
  {
    TemporaryText temporary(store);
    temporary.append(Text(50, 't'));
    // Sixty bytes would cost 66 of the 64; the refused append leaves the counted length at 50.
    EXPECT_EQ(raised_by([&] { temporary.append(Text(10, 't')); }), error::out_of_string_space);
    EXPECT_EQ(temporary.size(), 50U);
  }
  EXPECT_EQ(store.used(), 0U);

  // Empty temporaries cost no bytes, so only their number can be refused. They are held by pointer
  // because a TemporaryText cannot be copied or moved.
  std::vector<std::unique_ptr<TemporaryText>> live;
  for (int i = 0; i < TextStore::most_temporaries; ++i) {
    live.push_back(std::make_unique<TemporaryText>(store));
  }
  EXPECT_EQ(raised_by([&] { TemporaryText one_too_many(store); }),
            error::string_formula_too_complex);
}

TEST(TextStore, ATemporaryGrowsInPlaceToTheLongestItem) {
  TextStore store;
  TemporaryText temporary(store);
  // The last step would need 32,772 twice, 65,544 in all, if old and new text both took room;
  // growing in place needs it once.
  for (std::size_t i = 0; i < 32766; ++i) temporary.push_back('t');
  EXPECT_EQ(store.used(), TextStore::cost(32766));
}

TEST(Texts, JoiningPastTheLongestTextRaises5) {
  EXPECT_EQ(join_texts("R. ", "Duvank"), "R. Duvank");
  EXPECT_EQ(join_texts(Text(32767, 'a'), "").size(), 32767U);
  EXPECT_EQ(raised_by([] { join_texts(Text(32767, 'a'), "b"); }), error::illegal_function_call);
}

TEST(RaiseError, CarriesTheCodeAndTheCallingLine) {
  // The 2 is the distance from this line down to raise_error, so a line added between them breaks
  // the test.
  const unsigned line = __LINE__ + 2;
  try {
    raise_error(error::disk_full);
  } catch (const RunError& raised) {
    EXPECT_EQ(raised.code, error::disk_full);
    EXPECT_EQ(raised.site.line, line);
    EXPECT_NE(std::string(raised.site.file).find("text_store_test.cpp"), std::string::npos);
  }
}

}  // namespace
}  // namespace tarvolt
