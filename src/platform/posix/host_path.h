#pragma once

#include <functional>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "platform/host.h"
#include "platform/posix/drive_map.h"
#include "platform/posix/syscalls.h"

namespace tarvolt::platform {

// Where a canonical path such as "C:\\SP\\CFG\\GREETING.SP" lies on the host.
struct HostPath {
  // The host path. When only the last name is missing (not_found), the path
  // that a new file of that name gets.
  std::string path;
  Failure failure = Failure::none;
};

// The names in each host directory listed so far: a run looks up its paths
// more than once, and each directory is listed once. Whoever makes a new
// entry clears it.
using Listings = std::map<std::string, std::vector<std::string>, std::less<>>;

// Looks up each name of the path in its host directory, ASCII letters
// compared without regard to case. A missing or unusable directory on the
// way is path_not_found, a missing last name not_found.
HostPath find_on_host(const Syscalls& calls, const DriveMap& drives, std::string_view canonical,
                      Listings& listings);

}  // namespace tarvolt::platform
