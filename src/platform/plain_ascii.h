#pragma once

#include <string>
#include <string_view>
#include <type_traits>

namespace tarvolt::platform {

// Text of the system (a message, a path in its own characters) as the cause
// line shows it: printable ASCII as it is, anything else as "?", the line
// ends and blanks at its end gone. Throws std::bad_alloc.
template <class Char>
std::string plain_ascii(std::basic_string_view<Char> text) {
  std::string plain;
  plain.reserve(text.size());
  for (const Char character : text) {
    const auto code = static_cast<std::make_unsigned_t<Char>>(character);
    plain.push_back(code >= 0x20 && code < 0x7F ? static_cast<char>(code) : '?');
  }
  while (!text.empty() &&
         (text.back() == Char('\r') || text.back() == Char('\n') || text.back() == Char(' '))) {
    text.remove_suffix(1);
  }
  plain.resize(text.size());
  return plain;
}

}  // namespace tarvolt::platform
