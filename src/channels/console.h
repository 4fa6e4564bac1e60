#pragma once

#include <cstdint>

#include "channels/text.h"
#include "platform/host.h"

namespace tarvolt {

// The printed form of a counter: the sign position and at most seven
// significant digits, in fixed or exponent notation.
Text number_text(float value);

// Standard output as the report sees it: the display (a terminal) or
// redirected output, with the column and width that decide placement.
class Console {
 public:
  // Tests standard input and standard output once.
  explicit Console(platform::Host& host);

  void print_text(const Text& text);
  void print_line(const Text& text);
  void print_number_line(float value);

  bool output_is_console() const { return !redirected_; }
  bool input_is_console() const { return !input_redirected_; }
  int column() const { return column_; }
  int width() const { return width_; }

 private:
  platform::Host& host_;
  bool redirected_;
  bool input_redirected_;
  std::uint8_t column_ = 0;
  std::uint8_t width_ = 80;
};

}  // namespace tarvolt
