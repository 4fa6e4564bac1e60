#pragma once

#include <array>
#include <optional>
#include <string>

#include "platform/host.h"
#include "platform/windows/windows_calls.h"

namespace tarvolt::platform {

// The value of TARVOLT_DRIVE_X for drive X:; nothing when the variable is
// unset, "" when it is empty or cannot be read.
std::optional<std::wstring> drive_variable(const WindowsCalls& calls, char drive);

// The folder a drive variable names, made absolute, in the plain form of a
// full path and without a closing backslash; a last name that is a device's
// (AUX, CON, COM1) is a folder's as any other. Nothing when it cannot be
// made full.
std::optional<std::wstring> full_root(const WindowsCalls& calls, const std::wstring& value);

// Where the root of each drive A: to Z: lies on Windows: drive X: is the
// directory named by TARVOLT_DRIVE_X when that is set, else the system's own
// drive X: when there is one. These throw std::bad_alloc when memory runs out.
class WindowsDrives {
 public:
  static WindowsDrives from_environment(const WindowsCalls& calls);

  // The drive's root in the plain form of a full path, without a closing
  // backslash ("D:" for a real drive); nothing when the drive is not present.
  [[nodiscard]] std::optional<std::wstring> root(char drive) const;

  // The current directory below the drive's root, its names joined by
  // backslashes; "" at the root or when the working directory lies outside
  // a mapped drive.
  [[nodiscard]] std::optional<std::string> current_directory(const WindowsCalls& calls,
                                                             char drive) const;

  // Where the canonical path lies on the host, in the \\?\ form, so that a
  // long one is taken too; its names as the file system spells them, when
  // they are there in any case. path_not_found when its drive is not
  // present or a name has no form on Windows; a listing's failure when a
  // folder that had to be listed could not be.
  [[nodiscard]] Outcome<std::wstring> host_path(const WindowsCalls& calls,
                                                std::string_view canonical) const;

 private:
  std::array<std::wstring, 26> roots_;  // "" where no drive is present
  std::array<bool, 26> mapped_{};
};

}  // namespace tarvolt::platform
