#include "platform/windows/windows_drives.h"

#include <utility>
#include <vector>

#include "platform/windows/windows_case_search.h"
#include "platform/windows/windows_extended_path.h"
#include "platform/windows/windows_wide_text.h"

namespace tarvolt::platform {

namespace {

bool is_drive(char drive) {
  return drive >= 'A' && drive <= 'Z';
}

std::size_t index_of(char drive) {
  return static_cast<std::size_t>(drive - 'A');
}

// GetFullPathNameW takes a last name that is a device's (AUX, CON, COM1,
// also with an extension, as AUX.TXT) for the device, "\\.\AUX"; before
// another name it is a folder's like any other. So the value is made full
// with a name after it, which is taken off again; but for "D:" alone, which
// stands for the current directory of D:.
std::optional<std::wstring> full_path(const WindowsCalls& calls, const std::wstring& value) {
  const bool followed = !value.ends_with(L':');
  const std::wstring asked =
      !followed ? value : value + (value.ends_with(L'\\') || value.ends_with(L'/') ? L"x" : L"\\x");
  std::optional<std::wstring> full = filled_text([&](LPWSTR buffer, DWORD size) {
    return calls.get_full_path_name(asked.c_str(), size, buffer, nullptr);
  });
  if (!full || !followed) return full;
  const std::size_t last = full->rfind(L'\\');
  if (last == std::wstring::npos) return std::nullopt;
  full->resize(last);
  return full;
}

}  // namespace

std::optional<std::wstring> full_root(const WindowsCalls& calls, const std::wstring& value) {
  std::optional<std::wstring> full = full_path(calls, value);
  if (!full) return std::nullopt;
  while (!full->empty() && (full->back() == L'\\' || full->back() == L'/')) full->pop_back();
  return plain_form(*full);
}

namespace {

// The directory a drive variable names, made absolute, in its plain form
// and without a closing backslash; "" when it names no directory.
std::wstring mapped_root(const WindowsCalls& calls, const std::wstring& value) {
  std::optional<std::wstring> root = full_root(calls, value);
  if (!root) return L"";
  // With its backslash, so that "\\?\D:" is the drive's root and not its volume.
  const DWORD attributes = calls.get_file_attributes((extended_form(*root) + L'\\').c_str());
  if (attributes == INVALID_FILE_ATTRIBUTES || (attributes & FILE_ATTRIBUTE_DIRECTORY) == 0) {
    return L"";
  }
  return std::move(*root);
}

}  // namespace

std::optional<std::wstring> drive_variable(const WindowsCalls& calls, char drive) {
  const std::wstring name = std::wstring(L"TARVOLT_DRIVE_") + static_cast<wchar_t>(drive);
  SetLastError(NO_ERROR);
  std::optional<std::wstring> value = filled_text([&](LPWSTR buffer, DWORD size) {
    return calls.get_environment_variable(name.c_str(), buffer, size);
  });
  if (value) return value;
  const DWORD error = GetLastError();
  if (error == NO_ERROR || error == ERROR_ENVVAR_NOT_FOUND) return std::nullopt;
  return std::wstring();
}

// A variable that cannot be read leaves its drive out: the system's own
// drive of that letter is not what was asked for.
WindowsDrives WindowsDrives::from_environment(const WindowsCalls& calls) {
  WindowsDrives roots;
  const DWORD present = calls.get_logical_drives();
  for (char drive = 'A'; drive <= 'Z'; ++drive) {
    const std::size_t index = index_of(drive);
    if (const std::optional<std::wstring> value = drive_variable(calls, drive)) {
      roots.mapped_[index] = true;
      if (!value->empty()) roots.roots_[index] = mapped_root(calls, *value);
    } else if ((present >> index & 1U) != 0) {
      roots.roots_[index] = {static_cast<wchar_t>(drive), L':'};
    }
  }
  return roots;
}

std::optional<std::wstring> WindowsDrives::root(char drive) const {
  if (!is_drive(drive) || roots_[index_of(drive)].empty()) return std::nullopt;
  return roots_[index_of(drive)];
}

std::optional<std::string> WindowsDrives::current_directory(const WindowsCalls& calls,
                                                            char drive) const {
  const std::optional<std::wstring> drive_root = root(drive);
  if (!drive_root) return std::nullopt;
  // Windows keeps a current directory for every real drive; a mapped one has
  // the process's working directory when that lies inside it.
  std::optional<std::wstring> working =
      mapped_[index_of(drive)]
          ? filled_text([&](LPWSTR buffer, DWORD size) {
              return calls.get_current_directory(size, buffer);
            })
          : filled_text([&](LPWSTR buffer, DWORD size) {
              return calls.get_full_path_name(drive_root->c_str(), size, buffer, nullptr);
            });
  if (!working) return std::nullopt;
  const std::wstring prefix = *drive_root + L'\\';
  if (!starts_ignoring_case(*working, prefix)) return std::string();
  std::wstring below = working->substr(prefix.size());
  while (!below.empty() && below.back() == L'\\') below.pop_back();
  return narrowed(calls, below);
}

Outcome<std::wstring> WindowsDrives::host_path(const WindowsCalls& calls,
                                               std::string_view canonical) const {
  if (canonical.size() < 2 || canonical[1] != ':') return {L"", Failure::path_not_found};
  const char letter = canonical[0];
  const std::optional<std::wstring> drive_root =
      root(letter >= 'a' && letter <= 'z' ? static_cast<char>(letter - 'a' + 'A') : letter);
  if (!drive_root) return {L"", Failure::path_not_found};
  const std::optional<std::wstring> rest = widened(calls, canonical.substr(2));
  if (!rest) return {L"", Failure::path_not_found};
  const std::vector<std::wstring> names = names_below_root(*rest);
  std::wstring root = extended_form(*drive_root);
  if (names.empty()) return {root + L'\\'};
  return path_in_any_case(calls, root, names);
}

}  // namespace tarvolt::platform
