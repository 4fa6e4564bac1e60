/*
 * Checks that to_index rounds ties to even and raises overflow for values beyond its range.
 */
#include "update/counter.h"

#include <gtest/gtest.h>

#include <limits>

#include "errors/error_codes.h"

namespace tarvolt {
namespace {

TEST(ToIndex, RoundsToTheNearestIntegerHalvesToEven) {
  struct Case {
    Counter counter;
    int index;
  };
  // The range is tested after rounding, so 32767.4 still converts, to 32767.
  const Case cases[] = {{0.0F, 0},         {1.0F, 1},         {500.0F, 500},      {0.5F, 0},
                        {1.5F, 2},         {2.5F, 2},         {2.4999F, 2},       {-1.5F, -2},
                        {32767.0F, 32767}, {32767.4F, 32767}, {-32768.0F, -32768}};
  for (const Case& c : cases) EXPECT_EQ(to_index(c.counter), c.index) << c.counter;
}

TEST(ToIndex, OutsideSixteenBitsOverflows) {
  // 32767.5 is a tie whose even neighbour is 32768, one past the limit.
  for (const Counter counter :
       {32767.5F, 32768.0F, -32769.0F, 1e10F, std::numeric_limits<float>::infinity(),
        std::numeric_limits<float>::quiet_NaN()}) {
    try {
      to_index(counter);
      // Reached only when nothing was raised, which would otherwise pass unnoticed.
      ADD_FAILURE() << counter << " converted";
    } catch (const RunError& raised) {
      EXPECT_EQ(raised.code, error::overflow);
    }
  }
}

}  // namespace
}  // namespace tarvolt
