/*
 * Checks the printed form of single-precision values against texts written out by hand, one value
 * per test. Each row of the tables below pairs a float with its expected text, and one
 * parameterised test body compares that text with what number_text() returns. The tables are
 * grouped by the rule they pin down: notation, rounding or the ends of the float range. The tests
 * share no state, so they may run in any order.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <ostream>

#include "channels/number_text.h"

namespace tarvolt {
namespace {

struct Example {
  // Whole-number literals in the braces must convert to float exactly: 16777216 does, while
  // 16777217 would be a narrowing error.
  float value;
  // Includes the sign position, so a text without a minus starts with a blank.
  const char* text;
};

// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of Example;
// without it a failing parameter is shown as raw bytes.
void PrintTo(const Example& example, std::ostream* out) {
  *out << example.value << " -> \"" << example.text << '"';
}

class NumberTextExample : public testing::TestWithParam<Example> {};

TEST_P(NumberTextExample, Prints) {
  EXPECT_EQ(number_text(GetParam().value), GetParam().text) << GetParam().value;
}

// Fixed notation ends at seven places before the point: 9999999 fits, while 10000000 is the digit
// 1 with power 7, and 7 + 1 exceeds 7.
INSTANTIATE_TEST_SUITE_P(
    WholeNumbers, NumberTextExample,
    testing::Values(Example{0, " 0"}, Example{1, " 1"}, Example{10, " 10"}, Example{500, " 500"},
                    Example{-5, "-5"}, Example{1000000, " 1000000"}, Example{9999999, " 9999999"},
                    Example{10000000, " 1E+07"}, Example{12345678, " 1.234568E+07"},
                    Example{16777216, " 1.677722E+07"}, Example{1e20F, " 1E+20"}));

// The eighth digit decides: 12345.67F is exactly 12345.669921875, so 1234566|9 rounds up to
// 12345.67, while 0.99999994F has 9999999|4 and stays below 1.
INSTANTIATE_TEST_SUITE_P(Fractions, NumberTextExample,
                         testing::Values(Example{0.5F, " .5"}, Example{-0.5F, "-.5"},
                                         Example{0.25F, " .25"}, Example{1234.5F, " 1234.5"},
                                         Example{0.1F, " .1"}, Example{1.0F / 3.0F, " .3333333"},
                                         Example{2.0F / 3.0F, " .6666667"},
                                         Example{12345.67F, " 12345.67"},
                                         Example{123456.7F, " 123456.7"},
                                         Example{0.99999994F, " .9999999"}));

// The last digit may stand seven places after the point, no further.
INSTANTIATE_TEST_SUITE_P(FixedLimit, NumberTextExample,
                         testing::Values(Example{0.0078125F, " .0078125"},
                                         Example{0.00390625F, " 3.90625E-03"},
                                         Example{0.0009765625F, " 9.765625E-04"},
                                         Example{1e-7F, " .0000001"}, Example{1.5e-7F, " 1.5E-07"},
                                         Example{1e-10F, " 1E-10"}));

// Rounding at the eighth digit of the exact value, halves away from zero.
INSTANTIATE_TEST_SUITE_P(
    Rounding, NumberTextExample,
    testing::Values(
        // exactly half: round-half-even would give 1234566
        Example{1234566.5F, " 1234567"}, Example{-1234566.5F, "-1234567"},
        Example{1234567.75F, " 1234568"},
        // 0.1000006|4969...: rounded to nine digits first it would look like a half
        Example{0.10000064969062805F, " .1000006"},
        // .009999999776, 9.99999997E-07 and 99999997952: the carry runs through
        // all seven nines, also into fixed notation
        Example{0.01F, " .01"}, Example{1e-6F, " .000001"}, Example{1e11F, " 1E+11"},
        Example{-1e11F, "-1E+11"}));

// Negative zero loses its sign, and so does NaN, but negative infinity keeps it. The smallest
// normal value and its lower neighbour differ only from the eighth digit on, so both print alike.
INSTANTIATE_TEST_SUITE_P(
    Extremes, NumberTextExample,
    testing::Values(Example{-0.0F, " 0"},
                    Example{std::numeric_limits<float>::max(), " 3.402823E+38"},
                    Example{std::numeric_limits<float>::min(), " 1.175494E-38"},
                    Example{std::numeric_limits<float>::denorm_min(), " 1.401298E-45"},
                    Example{std::nextafter(std::numeric_limits<float>::min(), 0.0F),
                            " 1.175494E-38"},
                    Example{std::numeric_limits<float>::infinity(), " INF"},
                    Example{-std::numeric_limits<float>::infinity(), "-INF"},
                    Example{std::numeric_limits<float>::quiet_NaN(), " NAN"},
                    Example{-std::numeric_limits<float>::quiet_NaN(), " NAN"}));

}  // namespace
}  // namespace tarvolt
