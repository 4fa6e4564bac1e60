#include "platform/out_of_memory.h"
#include "platform/plain_ascii.h"
#include "platform/windows/windows_drives.h"
#include "platform/windows/windows_extended_path.h"
#include "platform/windows/windows_failure.h"
#include "platform/windows/windows_host.h"

namespace tarvolt::platform {

namespace {

using Found = DriveOrigin::Found;

// What the attributes make of a root, asked again now that the drive is
// found missing, so the system's words are those of this look.
void look(const WindowsCalls& calls, const std::wstring& directory, DriveOrigin& origin) {
  const std::optional<std::wstring> full = full_root(calls, directory);
  std::wstring root = full ? extended_form(*full) : L"";
  // A drive's root with its backslash, so that it is not the volume; a file
  // without, so that it is found as the file it is.
  if (root.ends_with(L':')) root += L'\\';
  const DWORD attributes = full ? calls.get_file_attributes(root.c_str()) : INVALID_FILE_ATTRIBUTES;
  if (attributes != INVALID_FILE_ATTRIBUTES) {
    origin.found =
        (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0 ? Found::directory : Found::no_directory;
    return;
  }
  const DWORD error = GetLastError();
  const bool missing = error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND ||
                       error == ERROR_INVALID_DRIVE || error == ERROR_NOT_READY;
  origin.found = missing ? Found::nothing : Found::unreachable;
  if (!missing) origin.words = system_words(calls, error);
}

DriveOrigin origin_of(const WindowsCalls& calls, char drive) {
  DriveOrigin origin;
  origin.variable = std::string("TARVOLT_DRIVE_") + drive;
  const std::optional<std::wstring> value = drive_variable(calls, drive);
  if (value && !value->empty()) {
    origin.value = plain_ascii(std::wstring_view(*value));
    look(calls, *value, origin);
    return origin;
  }
  origin.stand_in = std::string("the system's drive ") + drive + ':';
  look(calls, std::wstring{static_cast<wchar_t>(drive), L':', L'\\'}, origin);
  return origin;
}

}  // namespace

std::optional<DriveOrigin> WindowsHost::drive_origin(char drive) {
  return unless_out_of_memory(std::optional<DriveOrigin>(),
                              [&] { return std::optional<DriveOrigin>(origin_of(calls_, drive)); });
}

}  // namespace tarvolt::platform
