// number_text against an independent reckoning over whole ranges of values:
// the exact decimal value of each float by integer arithmetic, then the rules
// of rounding and notation applied to it.

#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <limits>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "channels/number_text.h"

namespace tarvolt {
namespace {

constexpr std::uint64_t powers_of_ten[] = {1,         10,         100,         1000,
                                           10000,     100000,     1000000,     10000000,
                                           100000000, 1000000000, 10000000000, 100000000000};

// A nonnegative decimal value: whole / 10^places, whole in limbs of nine
// digits, least significant first.
class ExactDecimal {
 public:
  static constexpr std::uint32_t base = 1'000'000'000;

  ExactDecimal() = default;

  // significand * 2^exponent, written as significand * 5^-exponent / 10^-exponent
  // when the exponent is negative; values of one exponent have the same
  // places, so they can be added.
  static ExactDecimal scaled(std::uint32_t significand, int exponent) {
    ExactDecimal value(significand);
    for (; exponent > 0; exponent -= std::min(exponent, 29)) {
      value.multiply(std::uint32_t{1} << std::min(exponent, 29));
    }
    for (; exponent <= -13; exponent += 13) value.multiply(1220703125, 13);  // 5^13
    for (; exponent < 0; ++exponent) value.multiply(5, 1);
    return value;
  }

  explicit ExactDecimal(std::uint32_t whole) {
    limbs_[0] = whole % base;
    if (whole >= base) limbs_[used_++] = whole / base;
  }

  bool is_zero() const { return used_ == 1 && limbs_[0] == 0; }

  void add(const ExactDecimal& other) {
    std::uint32_t carry = 0;
    used_ = std::max(used_, other.used_);
    for (int i = 0; i < used_; ++i) {
      limbs_[i] += other.limbs_[i] + carry;
      carry = limbs_[i] >= base ? 1 : 0;
      if (carry != 0) limbs_[i] -= base;
    }
    if (carry != 0) limbs_[used_++] = carry;
  }

  struct Leading {
    std::uint32_t first_eight_digits;  // cut off, not rounded
    int power;                         // of the first of them
  };

  Leading leading() const {
    const int top_digits = digits_of_top_limb();
    const std::uint64_t next = used_ > 1 ? limbs_[used_ - 2] : 0;
    const std::uint64_t top_and_next = std::uint64_t{limbs_[used_ - 1]} * base + next;
    return {static_cast<std::uint32_t>(top_and_next / powers_of_ten[top_digits + 9 - 8]),
            9 * (used_ - 1) + top_digits - 1 - places_};
  }

 private:
  void multiply(std::uint32_t factor, int more_places = 0) {
    std::uint64_t carry = 0;
    for (int i = 0; i < used_; ++i) {
      const std::uint64_t product = std::uint64_t{limbs_[i]} * factor + carry;
      limbs_[i] = static_cast<std::uint32_t>(product % base);
      carry = product / base;
    }
    for (; carry != 0; carry /= base) limbs_[used_++] = static_cast<std::uint32_t>(carry % base);
    places_ += more_places;
  }

  int digits_of_top_limb() const {
    int count = 1;
    while (count < 9 && limbs_[used_ - 1] >= powers_of_ten[count]) ++count;
    return count;
  }

  // 2^104 * 2^24 and 5^149 * 2^24 both fit in 14 limbs.
  std::uint32_t limbs_[14] = {};
  int used_ = 1;
  int places_ = 0;
};

// A magnitude rounded to seven significant digits: digits (no trailing zero)
// with the first of them at 10^lead.
struct Rounded {
  std::uint32_t digits = 0;
  int lead = 0;
  friend bool operator==(const Rounded&, const Rounded&) = default;
};

// What a number text shows: the sign position and the rounded magnitude.
struct Shown {
  bool minus;
  Rounded rounded;
  friend bool operator==(const Shown&, const Shown&) = default;
};

Rounded round_half_away(const ExactDecimal& exact) {
  if (exact.is_zero()) return {};
  const auto [eight, power] = exact.leading();
  Rounded rounded{eight / 10 + (eight % 10 >= 5 ? 1 : 0), power};
  if (rounded.digits == 10'000'000) ++rounded.lead;  // 9999999 rounded up
  while (rounded.digits % 10 == 0 && rounded.digits != 0) rounded.digits /= 10;
  return rounded;
}

// Fixed notation is read off a row of places 10^6 down to 10^-7: the whole
// part without its leading zeros, then the point and the fraction without its
// trailing zeros, if any fraction is left.
std::string expected_text(bool negative, const Rounded& rounded) {
  if (rounded.digits == 0) return " 0";
  std::string text(negative ? "-" : " ");
  const std::string digits = std::to_string(rounded.digits);
  const int last = rounded.lead - static_cast<int>(digits.size()) + 1;
  if (last < -7 || rounded.lead > 6) {
    text += digits[0];
    if (digits.size() > 1) text.append(".").append(digits, 1);
    const int power = std::abs(rounded.lead);
    text.append(rounded.lead < 0 ? "E-" : "E+").append(power < 10 ? "0" : "");
    return text.append(std::to_string(power));
  }
  std::string places(14, '0');
  places.replace(static_cast<std::size_t>(6 - rounded.lead), digits.size(), digits);
  const std::size_t point = 7;
  const std::size_t whole = std::min(places.find_first_not_of('0'), point);
  const std::size_t fraction = places.find_last_not_of('0') + 1;
  text.append(places, whole, point - whole);
  if (fraction > point) text.append(".").append(places, point, fraction - point);
  return text;
}

struct Mismatch {
  std::uint32_t bits;
  std::string got;
  std::string expected;
};

class MismatchLog {
 public:
  void add(std::uint32_t bits, const std::string& got, const std::string& expected) {
    const std::scoped_lock lock(guard_);
    if (first_.size() < 10) first_.push_back({bits, got, expected});
  }

  void report() const {
    for (const auto& mismatch : first_) {
      ADD_FAILURE() << "bits 0x" << std::hex << mismatch.bits << std::dec << " ("
                    << std::bit_cast<float>(mismatch.bits) << "): got \"" << mismatch.got
                    << "\", expected \"" << mismatch.expected << "\"";
    }
  }

 private:
  std::mutex guard_;
  std::vector<Mismatch> first_;
};

// Runs check(begin, end) over [first, last] cut into one piece per thread.
void in_parallel(std::uint64_t first, std::uint64_t last, const auto& check) {
  const std::uint64_t count = last - first + 1;
  const std::uint64_t workers = std::max(1U, std::thread::hardware_concurrency());
  std::vector<std::thread> threads;
  for (std::uint64_t worker = 0; worker < workers; ++worker) {
    threads.emplace_back(check, first + count * worker / workers,
                         first + count * (worker + 1) / workers);
  }
  for (auto& thread : threads) thread.join();
}

// The significand and the power of two of one unit in its last place.
struct Binary {
  std::uint32_t significand;
  int exponent;
};

Binary decompose(std::uint32_t magnitude_bits) {
  const std::uint32_t biased = magnitude_bits >> 23;
  const std::uint32_t fraction = magnitude_bits & 0x7FFFFF;
  if (biased == 0) return {fraction, -149};
  return {fraction | 0x800000, static_cast<int>(biased) - 150};
}

// Checks every bit pattern from first to last. Within a binade the exact
// value walks along by one unit in the last place; each binade starts afresh.
// The expected text is made again only when the rounded value changes.
void check_bit_patterns(std::uint32_t first, std::uint32_t last) {
  MismatchLog log;
  in_parallel(first, last, [&](std::uint64_t begin, std::uint64_t end) {
    ExactDecimal exact;
    ExactDecimal step;
    std::string expected;
    Shown expected_for{false, {1, 99}};  // no float rounds to 1E+99
    for (std::uint64_t i = begin; i < end; ++i) {
      const auto bits = static_cast<std::uint32_t>(i);
      const auto value = std::bit_cast<float>(bits);
      const std::uint32_t magnitude = bits & 0x7FFFFFFF;
      const bool negative = bits != magnitude;
      if (magnitude >= 0x7F800000) {  // the infinities and NaN
        const std::string wanted = magnitude == 0x7F800000 ? (negative ? "-INF" : " INF") : " NAN";
        if (number_text(value) != wanted) log.add(bits, number_text(value), wanted);
        continue;
      }
      if (i == begin || (magnitude & 0x7FFFFF) == 0) {
        const Binary binary = decompose(magnitude);
        exact = ExactDecimal::scaled(binary.significand, binary.exponent);
        step = ExactDecimal::scaled(1, binary.exponent);
      } else {
        exact.add(step);
      }
      const Shown shown{negative && magnitude != 0, round_half_away(exact)};
      if (shown != expected_for) {
        expected = expected_text(shown.minus, shown.rounded);
        expected_for = shown;
      }
      const std::string got = number_text(value);
      if (got != expected) log.add(bits, got, expected);
    }
  });
  log.report();
}

// Every whole number is its own exact decimal value.
void check_whole_numbers(std::uint32_t first, std::uint32_t last) {
  MismatchLog log;
  in_parallel(first, last, [&](std::uint64_t begin, std::uint64_t end) {
    for (std::uint64_t whole = begin; whole < end; ++whole) {
      const auto value = static_cast<float>(whole);
      const std::string expected =
          expected_text(false, round_half_away(ExactDecimal(static_cast<std::uint32_t>(whole))));
      const std::string got = number_text(value);
      if (got != expected) log.add(std::bit_cast<std::uint32_t>(value), got, expected);
    }
  });
  log.report();
}

std::uint32_t bits_of(float value) {
  return std::bit_cast<std::uint32_t>(value);
}

TEST(ExactDecimal, FindsTheLeadingDigitsAndTheirPower) {
  struct Case {
    float value;
    std::uint32_t first_eight_digits;
    int leading_power;
  };
  const Case cases[] = {
      {std::numeric_limits<float>::denorm_min(), 14012984, -45},  // 1.40129846...E-45
      {std::numeric_limits<float>::max(), 34028234, 38},          // 340282346638...
      {0.1F, 10000000, -1},                                       // .100000001490116...
      {3.0F, 30000000, 0},
  };
  for (const Case& c : cases) {
    const Binary binary = decompose(bits_of(c.value));
    const ExactDecimal exact = ExactDecimal::scaled(binary.significand, binary.exponent);
    EXPECT_EQ(exact.leading().first_eight_digits, c.first_eight_digits) << c.value;
    EXPECT_EQ(exact.leading().power, c.leading_power) << c.value;
  }
  ExactDecimal walked = ExactDecimal::scaled(0x800000, -23);  // 1.0
  walked.add(ExactDecimal::scaled(1, -23));                   // 1.00000011920928955078125
  EXPECT_EQ(walked.leading().first_eight_digits, 10000001U);
}

TEST(NumberTextAgreesWithExactDecimal, EveryWholeNumberUpTo2To24) {
  check_whole_numbers(0, 1U << 24);
}

TEST(NumberTextAgreesWithExactDecimal, EveryValueFrom1EMinus8To1EMinus6) {
  check_bit_patterns(bits_of(1e-8F), bits_of(1e-6F));
}

TEST(NumberTextAgreesWithExactDecimal, EveryValueFrom1E6To1E8) {
  check_bit_patterns(bits_of(1e6F), bits_of(1e8F));
}

TEST(NumberTextAgreesWithExactDecimal, ZerosSubnormalsInfinitiesAndNaN) {
  const float subnormal_max = std::nextafter(std::numeric_limits<float>::min(), 0.0F);
  for (const float value : {0.0F, std::numeric_limits<float>::denorm_min(), subnormal_max}) {
    check_bit_patterns(bits_of(value), bits_of(value));
    check_bit_patterns(bits_of(-value), bits_of(-value));
  }
  check_bit_patterns(bits_of(std::numeric_limits<float>::infinity()), 0x7F800001);
  check_bit_patterns(bits_of(-std::numeric_limits<float>::infinity()), 0xFF800001);
}

// Every bit pattern, both signs, NaNs included: minutes of work, for
// `make exhaustive` only.
TEST(NumberTextAgreesWithExactDecimal, DISABLED_EveryBitPattern) {
  check_bit_patterns(0, std::numeric_limits<std::uint32_t>::max());
}

}  // namespace
}  // namespace tarvolt
