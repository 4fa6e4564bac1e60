#include "platform/windows/windows_wide_text.h"

namespace tarvolt::platform {

namespace {

constexpr UINT gb18030 = 54936;

// UTF-8 (the "UTF-8 worldwide" setting makes it the OEM page) and GB18030
// hold every character: their conversions refuse the best-fit flag and a
// default character, and tell a broken text by WC_ERR_INVALID_CHARS instead.
bool holds_every_character(UINT page) {
  return page == CP_UTF8 || page == gb18030;
}

// How one narrowing is asked for; `used_default`, where given, is set when a
// character had no form in the page.
struct Narrowing {
  UINT page;
  DWORD flags;
  BOOL* used_default;
};

std::optional<std::string> narrow(const WindowsCalls& calls, std::wstring_view text,
                                  const Narrowing& how) {
  if (text.empty()) return std::string();
  const auto size = static_cast<int>(text.size());
  const int length = calls.wide_char_to_multi_byte(how.page, how.flags, text.data(), size, nullptr,
                                                   0, nullptr, how.used_default);
  if (length <= 0) return std::nullopt;
  std::string bytes(static_cast<std::size_t>(length), '\0');
  if (calls.wide_char_to_multi_byte(how.page, how.flags, text.data(), size, bytes.data(), length,
                                    nullptr, how.used_default) != length) {
    return std::nullopt;
  }
  return bytes;
}

}  // namespace

std::optional<std::wstring> widened(const WindowsCalls& calls, std::string_view bytes) {
  if (bytes.empty()) return std::wstring();
  // Every page, UTF-8 too, takes MB_ERR_INVALID_CHARS.
  const UINT page = calls.get_oem_code_page();
  const auto size = static_cast<int>(bytes.size());
  const int length =
      calls.multi_byte_to_wide_char(page, MB_ERR_INVALID_CHARS, bytes.data(), size, nullptr, 0);
  if (length <= 0) return std::nullopt;
  std::wstring text(static_cast<std::size_t>(length), L'\0');
  if (calls.multi_byte_to_wide_char(page, MB_ERR_INVALID_CHARS, bytes.data(), size, text.data(),
                                    length) != length) {
    return std::nullopt;
  }
  return text;
}

std::optional<std::string> narrowed(const WindowsCalls& calls, std::wstring_view text) {
  const UINT page = calls.get_oem_code_page();
  if (holds_every_character(page)) {
    return narrow(calls, text, {page, WC_ERR_INVALID_CHARS, nullptr});
  }
  BOOL lossy = FALSE;
  std::optional<std::string> bytes = narrow(calls, text, {page, WC_NO_BEST_FIT_CHARS, &lossy});
  if (lossy) return std::nullopt;
  return bytes;
}

std::optional<std::string> narrowed_for_display(const WindowsCalls& calls, std::wstring_view text,
                                                UINT page) {
  // A broken text (a lone surrogate) gets U+FFFD there.
  if (holds_every_character(page)) return narrow(calls, text, {page, 0, nullptr});
  return narrow(calls, text, {page, WC_NO_BEST_FIT_CHARS, nullptr});
}

bool starts_ignoring_case(std::wstring_view text, std::wstring_view prefix) {
  if (text.size() < prefix.size()) return false;
  const auto upper = [](wchar_t c) { return c >= L'a' && c <= L'z' ? c - L'a' + L'A' : c; };
  for (std::size_t i = 0; i < prefix.size(); ++i) {
    if (upper(text[i]) != upper(prefix[i])) return false;
  }
  return true;
}

}  // namespace tarvolt::platform
