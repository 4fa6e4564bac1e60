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

void Console::print_text(const Text& text) {
  std::string bytes;
  place(bytes, text.size());
  put_text(bytes, text);
  send(bytes);
}

void Console::print_line(const Text& text) {
  std::string bytes;
  place(bytes, text.size());
  put_text(bytes, text);
  end_line(bytes);
  send(bytes);
}

void Console::print_number_line(float value) {
  print_line(number_text(value) + ' ');
}

void Console::place(std::string& bytes, std::size_t item_length) {
  const int room = width_ - column_;  // below 0 once redirected output has passed the width
  if (column_ != 0 && std::cmp_greater(item_length, room)) end_line(bytes);
}

void Console::put_text(std::string& bytes, const Text& text) {
  for (const char character : text) put_character(bytes, character);
}

// Control characters other than CR and LF go out as they are, on the display
// as on redirected output, and the column counts each as one character, as it
// would a printable one; the report never contains any.
void Console::put_character(std::string& bytes, char character) {
  if (character == carriage_return || character == line_feed) {
    end_line(bytes);
    return;
  }
  bytes += character;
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
void Console::end_line(std::string& bytes) {
  bytes += carriage_return;
  bytes += line_feed;
  column_ = 0;
}

void Console::send(const std::string& bytes) {
  // A failed or short write is the host's to ignore: the report goes on.
  if (!bytes.empty()) host_.write_output(bytes);
}

}  // namespace tarvolt
