/*
 * Converts text between the bytes of the OEM code page and UTF-16, and tests a prefix without
 * regard to ASCII case. Each conversion calls Win32 twice, first for the length and then to fill a
 * string of that length. Text that cannot be converted whole gives nullopt, not an altered string.
 */
#include "platform/windows/wide_text.h"

namespace tarvolt::platform {

std::optional<std::wstring> widened(const Win32Calls& calls, std::string_view bytes) {
  // Win32 rejects a size of 0, so empty text is answered here and stays distinct from a failure.
  if (bytes.empty()) return std::wstring();
  const auto size = static_cast<int>(bytes.size());
  const int length =
      calls.multi_byte_to_wide_char(CP_OEMCP, MB_ERR_INVALID_CHARS, bytes.data(), size, nullptr, 0);
  if (length <= 0) return std::nullopt;
  std::wstring text(static_cast<std::size_t>(length), L'\0');
  if (calls.multi_byte_to_wide_char(CP_OEMCP, MB_ERR_INVALID_CHARS, bytes.data(), size, text.data(),
                                    length) != length) {
    return std::nullopt;
  }
  return text;
}

std::optional<std::string> narrowed(const Win32Calls& calls, std::wstring_view text) {
  if (text.empty()) return std::string();
  const auto size = static_cast<int>(text.size());
  BOOL lossy = FALSE;
  // Without WC_NO_BEST_FIT_CHARS, a character the page lacks could become a similar one and leave
  // `lossy` unset.
  const int length = calls.wide_char_to_multi_byte(CP_OEMCP, WC_NO_BEST_FIT_CHARS, text.data(),
                                                   size, nullptr, 0, nullptr, &lossy);
  if (length <= 0 || lossy) return std::nullopt;
  std::string bytes(static_cast<std::size_t>(length), '\0');
  if (calls.wide_char_to_multi_byte(CP_OEMCP, WC_NO_BEST_FIT_CHARS, text.data(), size, bytes.data(),
                                    length, nullptr, &lossy) != length ||
      lossy) {
    return std::nullopt;
  }
  return bytes;
}

bool starts_ignoring_case(std::wstring_view text, std::wstring_view prefix) {
  if (text.size() < prefix.size()) return false;
  // Only a to z are folded, so "c:\x" starts with "C:\", but é and É stay different.
  const auto upper = [](wchar_t c) { return c >= L'a' && c <= L'z' ? c - L'a' + L'A' : c; };
  for (std::size_t i = 0; i < prefix.size(); ++i) {
    if (upper(text[i]) != upper(prefix[i])) return false;
  }
  return true;
}

}  // namespace tarvolt::platform
