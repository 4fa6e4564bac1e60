#pragma once

#include <array>
#include <optional>
#include <string>

namespace tarvolt::platform {

// Which host directory stands for the root of each drive A: to Z:.
class DriveMap {
 public:
  // Drive X: is the directory named by TARVOLT_DRIVE_X, when it exists; C:
  // is the working directory when its variable is unset or empty.
  static DriveMap from_environment();

  // The host directory of the drive's root, in its resolved form; nothing
  // when the drive is not present.
  [[nodiscard]] std::optional<std::string> root(char drive) const;

  // The working directory below the drive's root, its names joined by
  // backslashes; "" at the root or when the working directory lies outside
  // the drive.
  [[nodiscard]] std::optional<std::string> current_directory(char drive) const;

 private:
  std::array<std::string, 26> roots_;  // "" where no drive is present
};

}  // namespace tarvolt::platform
