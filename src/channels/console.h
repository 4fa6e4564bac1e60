#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "channels/number_text.h"
#include "platform/host.h"
#include "texts/text.h"

namespace tarvolt {

// Standard output as the report sees it: the display (a terminal) or
// redirected output, with the column and width that decide placement. On
// the display every print operation has handed its bytes to the host when it
// returns; redirected output keeps them until flush(), so that a whole
// report goes out in one write and lines of runs sharing a log never mix.
class Console {
 public:
  static constexpr std::uint8_t standard_width = 80;

  // Tests standard input and standard output once.
  explicit Console(platform::Host& host);

  void print_text(std::string_view text);
  void print_line(std::string_view text);
  void print_number_line(float value);
  // Hands the bytes kept so far to the host.
  void flush();

  bool output_is_console() const { return !redirected_; }
  bool input_is_console() const { return !input_redirected_; }
  int column() const { return column_; }
  int width() const { return width_; }

 private:
  // Ends the line first when the print item does not fit and the line is not empty.
  void place(std::size_t item_length);
  void put_character(char character);
  void put_text(std::string_view text);
  void end_line();
  void put_byte(char byte);
  // Hands the bytes of a print operation to the host on the display.
  void send();

  platform::Host& host_;
  // The bytes of the print operation under way, or of all since the last
  // flush when redirected. Printing needs no memory beyond this, so a report
  // can still be made when memory has run out.
  std::array<char, 512> outgoing_{};
  std::size_t outgoing_size_ = 0;
  bool redirected_;
  bool input_redirected_;
  // Redirected, the column counts every character and starts again at 0 after
  // 255. On the display it stops at width_, the row-full state, where the
  // terminal's own deferred wrap holds the cursor until the next character.
  std::uint8_t column_ = 0;
  std::uint8_t width_;
};

}  // namespace tarvolt
