#include "platform/windows/windows_extended_path.h"

#include "platform/windows/windows_wide_text.h"

namespace tarvolt::platform {

namespace {

constexpr std::wstring_view extended_prefix = L"\\\\?\\";
constexpr std::wstring_view extended_unc_prefix = L"\\\\?\\UNC\\";
constexpr std::wstring_view device_prefix = L"\\\\.\\";
constexpr std::wstring_view unc_prefix = L"\\\\";

bool is_separator(wchar_t c) {
  return c == L'\\' || c == L'/';
}

// What Windows leaves of a name in a plain path.
std::wstring_view trimmed(std::wstring_view name, bool last) {
  if (last) {
    while (!name.empty() && (name.back() == L'.' || name.back() == L' ')) name.remove_suffix(1);
  } else if (name.ends_with(L'.')) {
    name.remove_suffix(1);
  }
  return name;
}

}  // namespace

std::wstring extended_form(std::wstring_view full_path) {
  // These come before the plain "\\" test because both begin with it: \\?\C:\DIR would otherwise
  // become \\?\UNC\?\C:\DIR.
  if (full_path.starts_with(extended_prefix) || full_path.starts_with(device_prefix)) {
    return std::wstring(full_path);
  }
  if (full_path.starts_with(unc_prefix)) {
    return std::wstring(extended_unc_prefix) += full_path.substr(unc_prefix.size());
  }
  return std::wstring(extended_prefix) += full_path;
}

std::wstring plain_form(std::wstring_view full_path) {
  // The longer prefix goes first, or \\?\UNC\SERVER would come out as UNC\SERVER.
  if (starts_ignoring_case(full_path, extended_unc_prefix)) {
    return std::wstring(unc_prefix) += full_path.substr(extended_unc_prefix.size());
  }
  if (full_path.starts_with(extended_prefix)) {
    return std::wstring(full_path.substr(extended_prefix.size()));
  }
  return std::wstring(full_path);
}

std::vector<std::wstring> names_below_root(std::wstring_view rest) {
  std::vector<std::wstring> names;
  while (!rest.empty()) {
    std::size_t end = 0;
    while (end < rest.size() && !is_separator(rest[end])) ++end;
    // A name counts as last only when no separator follows it, so "A..\B. " gives "A." and "B".
    const std::wstring_view name = trimmed(rest.substr(0, end), end == rest.size());
    // A name can be empty after trimming too, such as a closing "..", and is then dropped.
    if (!name.empty()) names.emplace_back(name);
    rest.remove_prefix(end == rest.size() ? end : end + 1);
  }
  return names;
}

}  // namespace tarvolt::platform
