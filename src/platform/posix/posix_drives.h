#pragma once

#include <array>
#include <optional>
#include <string>
#include <string_view>

#include "platform/host.h"
#include "platform/posix/posix_calls.h"
#include "platform/posix/posix_case_search.h"

namespace tarvolt::platform {

// Which host directory stands for the root of each drive A: to Z:. These
// throw std::bad_alloc when memory runs out.
class PosixDrives {
 public:
  // Drive X: is the directory named by TARVOLT_DRIVE_X, when it exists; C:
  // is the working directory when its variable is unset or empty.
  static PosixDrives from_environment(const PosixCalls& calls);

  // The host directory of the drive's root, in its resolved form; nothing
  // when the drive is not present.
  [[nodiscard]] std::optional<std::string> root(char drive) const;
  // The same for the drive a canonical path names, in either case.
  [[nodiscard]] std::optional<std::string> root_of(std::string_view canonical) const;

  // The working directory below the drive's root, its names joined by
  // backslashes; "" at the root or when the working directory lies outside
  // the drive.
  [[nodiscard]] std::optional<std::string> current_directory(const PosixCalls& calls,
                                                             char drive) const;

  // Where the canonical path lies on the host, its names as the directories
  // spell them (see path_in_any_case). path_not_found when its drive is not
  // present.
  [[nodiscard]] Outcome<std::string> host_path(const PosixCalls& calls, std::string_view canonical,
                                               Listings& listings) const;

 private:
  std::array<std::string, 26> roots_;  // "" where no drive is present
};

}  // namespace tarvolt::platform
