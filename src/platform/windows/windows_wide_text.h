#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "platform/windows/windows_calls.h"

namespace tarvolt::platform {

// Names are bytes of the DOS code page on the system's side and UTF-16 on
// Windows: the OEM code page stands between them, as it does for DOS
// programs on Windows. Nothing when a text has no form in the other.
// These throw std::bad_alloc when memory runs out.
std::optional<std::wstring> widened(const WindowsCalls& calls, std::string_view bytes);
std::optional<std::string> narrowed(const WindowsCalls& calls, std::wstring_view text);
// For text that is only shown, in the code page it is shown in: a character
// without a form there becomes the page's default character ("?"), never a
// look-alike. Nothing when the conversion fails.
std::optional<std::string> narrowed_for_display(const WindowsCalls& calls, std::wstring_view text,
                                                UINT page);

// The text of a call that fills a buffer and, when it is too small, gives
// the size it needs (GetFullPathNameW and its kind). Nothing when the call
// fails; GetLastError() then tells why.
template <class Call>
std::optional<std::wstring> filled_text(Call call) {
  std::wstring text(MAX_PATH, L'\0');
  for (;;) {
    const DWORD length = call(text.data(), static_cast<DWORD>(text.size()));
    if (length == 0) return std::nullopt;
    if (length < text.size()) {
      text.resize(length);
      return text;
    }
    text.resize(length);  // the size asked for holds the closing zero too
  }
}

// Whether `text` begins with `prefix`, ASCII letters alike in either case, as
// Windows compares names.
bool starts_ignoring_case(std::wstring_view text, std::wstring_view prefix);

}  // namespace tarvolt::platform
