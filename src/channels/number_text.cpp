#include "channels/number_text.h"

#include <charconv>
#include <cmath>
#include <cstdlib>
#include <iterator>

namespace tarvolt {

namespace {

constexpr int max_digits = 7;

// A magnitude rounded to at most seven significant digits: the digits, with
// no trailing zero, times 10 to the power of the last one.
struct Rounded {
  char digits[max_digits] = {};
  int count = 0;
  int power = 0;
};

// Rounds at the eighth significant digit of the exact decimal value, halves
// away from zero: only that digit decides, so it and the seven before it must
// be exact. 111 digits after the first cover the whole expansion of every
// single-precision value (a binary fraction of at most 149 places has at most
// 112 significant digits), so these are the exact digits, with nothing rounded
// away that could have carried into the first eight.
Rounded round_to_seven_digits(float magnitude) {
  constexpr int exact_places = 111;
  char exact[exact_places + 8];
  const auto written = std::to_chars(std::begin(exact), std::end(exact), magnitude,
                                     std::chars_format::scientific, exact_places);
  // "d.ddd...de+XX" or "d.ddd...de-XX"
  const char* exponent_sign = exact + 2 + exact_places + 1;
  int leading_power = 0;
  for (const char* digit = exponent_sign + 1; digit != written.ptr; ++digit) {
    leading_power = leading_power * 10 + (*digit - '0');
  }
  if (*exponent_sign == '-') leading_power = -leading_power;

  Rounded rounded;
  rounded.digits[0] = exact[0];
  for (int i = 1; i < max_digits; ++i) rounded.digits[i] = exact[i + 1];
  rounded.count = max_digits;
  rounded.power = leading_power - (max_digits - 1);
  if (exact[max_digits + 1] >= '5') {
    int i = max_digits - 1;
    for (; i >= 0 && rounded.digits[i] == '9'; --i) rounded.digits[i] = '0';
    if (i >= 0) {
      ++rounded.digits[i];
    } else {  // carried through all nines: 1 at the next power of ten
      rounded.digits[0] = '1';
      rounded.power += max_digits;
      rounded.count = 1;
    }
  }
  while (rounded.count > 1 && rounded.digits[rounded.count - 1] == '0') {
    --rounded.count;
    ++rounded.power;
  }
  return rounded;
}

// Builds the number text in place: it is at most 13 characters long.
class NumberWriter {
 public:
  void put(char character) { text_[size_++] = character; }
  void put(const char* characters, int count) {
    for (int i = 0; i < count; ++i) put(characters[i]);
  }
  void put_zeros(int count) {
    for (int i = 0; i < count; ++i) put('0');
  }
  Text text() const { return {text_, size_}; }

 private:
  char text_[16] = {};
  std::size_t size_ = 0;
};

// No zero stands before the point, and a whole number has no point.
void put_fixed(NumberWriter& out, const Rounded& rounded) {
  const int before_point = rounded.power + rounded.count;
  if (before_point <= 0) {
    out.put('.');
    out.put_zeros(-before_point);
    out.put(rounded.digits, rounded.count);
  } else if (rounded.power >= 0) {
    out.put(rounded.digits, rounded.count);
    out.put_zeros(rounded.power);
  } else {
    out.put(rounded.digits, before_point);
    out.put('.');
    out.put(rounded.digits + before_point, rounded.count - before_point);
  }
}

void put_exponent_form(NumberWriter& out, const Rounded& rounded) {
  out.put(rounded.digits[0]);
  if (rounded.count > 1) {
    out.put('.');
    out.put(rounded.digits + 1, rounded.count - 1);
  }
  const int exponent = rounded.power + rounded.count - 1;
  out.put('E');
  out.put(exponent < 0 ? '-' : '+');
  // Two digits: a single-precision exponent never reaches 100.
  out.put(static_cast<char>('0' + std::abs(exponent) / 10));
  out.put(static_cast<char>('0' + std::abs(exponent) % 10));
}

}  // namespace

Text number_text(float value) {
  // Infinities and NaN never reach a report; they print in the frame of a
  // number: the sign position (always blank for NaN), then INF or NAN.
  if (std::isnan(value)) return " NAN";
  NumberWriter out;
  out.put(std::signbit(value) && value != 0.0F ? '-' : ' ');
  if (std::isinf(value)) {
    out.put("INF", 3);
  } else if (value == 0.0F) {
    out.put('0');
  } else {
    const Rounded rounded = round_to_seven_digits(std::fabs(value));
    if (rounded.power >= -max_digits && rounded.power + rounded.count <= max_digits) {
      put_fixed(out, rounded);
    } else {
      put_exponent_form(out, rounded);
    }
  }
  return out.text();
}

}  // namespace tarvolt
