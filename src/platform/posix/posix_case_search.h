#pragma once

#include <functional>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "platform/host.h"
#include "platform/posix/posix_calls.h"

namespace tarvolt::platform {

// The names in each host directory listed so far: a run looks up its paths
// more than once, and each directory is listed once. Whoever makes a new
// entry clears it.
using Listings = std::map<std::string, std::vector<std::string>, std::less<>>;

// The host path of `names` below `root` (a directory), each name taken as
// spelled where it is there so, else looked up in its directory's listing
// with ASCII letters compared without regard to case; where the listing
// misses it, the name in lower case where a look finds it there. A missing or unusable directory on
// the way is path_not_found, a missing last name not_found, both with the path that the missing
// names would get, in lower case. A listing that fails gives its failure. Throws std::bad_alloc
// when memory runs out.
Outcome<std::string> path_in_any_case(const PosixCalls& calls, const std::string& root,
                                      const std::vector<std::string_view>& names,
                                      Listings& listings);

}  // namespace tarvolt::platform
