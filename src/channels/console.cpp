#include "channels/console.h"

#include <algorithm>
#include <utility>

namespace tarvolt {

namespace {

using platform::StandardHandle;

constexpr char carriage_return = '\r';
constexpr char line_feed = '\n';

// Redirected output keeps the standard width whatever window the program was
// started from, so that its bytes never depend on a terminal's size. A
// terminal wider than an 8-bit column can count is taken as 255 columns.
std::uint8_t line_width(platform::Host& host, bool redirected) {
  if (redirected) return Console::standard_width;
  const int columns = host.terminal_columns().value_or(Console::standard_width);
  return static_cast<std::uint8_t>(std::clamp(columns, 1, 255));
}

}  // namespace

Console::Console(platform::Host& host)
    : host_(host),
      redirected_(!host.is_terminal(StandardHandle::output)),
      input_redirected_(!host.is_terminal(StandardHandle::input)),
      width_(line_width(host, redirected_)) {}

void Console::print_text(std::string_view text) {
  place(text.size());
  put_text(text);
  send();
}

void Console::print_line(std::string_view text) {
  place(text.size());
  put_text(text);
  end_line();
  send();
}

void Console::print_number_line(float value) {
  print_line(number_text(value) + ' ');  // short enough to need no heap
}

void Console::place(std::size_t item_length) {
  const int room = width_ - column_;  // below 0 once redirected output has passed the width
  if (column_ != 0 && std::cmp_greater(item_length, room)) end_line();
}

void Console::put_text(std::string_view text) {
  for (const char character : text) put_character(character);
}

// Control characters other than CR and LF go out as they are, on the display
// as on redirected output, and the column counts each as one character, as it
// would a printable one; the report never contains any.
void Console::put_character(char character) {
  if (character == carriage_return || character == line_feed) {
    end_line();
    return;
  }
  put_byte(character);
  if (redirected_) {
    column_ = static_cast<std::uint8_t>(column_ + 1);  // wraps to 0 after 255
  } else {
    // In the row-full state the terminal first moves to the next row.
    column_ = column_ == width_ ? 1 : static_cast<std::uint8_t>(column_ + 1);
  }
}

// On the display a line end in the row-full state moves down one row only:
// the terminal's deferred wrap is still pending, so CR returns to the start of
// the full row and LF leaves it.
void Console::end_line() {
  put_byte(carriage_return);
  put_byte(line_feed);
  column_ = 0;
}

void Console::put_byte(char byte) {
  if (outgoing_size_ == outgoing_.size()) flush();
  outgoing_[outgoing_size_++] = byte;
}

void Console::send() {
  if (!redirected_) flush();
}

void Console::flush() {
  // A failed or short write is the host's to tell at the end: the report goes on.
  if (outgoing_size_ != 0) host_.write_output({outgoing_.data(), outgoing_size_});
  outgoing_size_ = 0;
}

}  // namespace tarvolt
