#pragma once

#include <string>
#include <vector>

#include "platform/host.h"
#include "platform/windows/windows_calls.h"

namespace tarvolt::platform {

// The host path of `names` below `root` (a directory in the \\?\ form). A
// folder may be case-sensitive (set so from WSL or with fsutil), and there
// the upper-case names of a canonical path are not found as they are
// spelled: a name missing as spelled is looked for in its folder's listing
// without regard to case, the lowest in plain order among several, as on
// Linux. The path as spelled is tried first, so that a folder is listed
// only when a name is missing from it. A name that is not there in any case
// is kept as it is, with the names below it, and opening it fails as it
// should. A listing that fails gives its failure. Throws std::bad_alloc
// when memory runs out.
Outcome<std::wstring> path_in_any_case(const WindowsCalls& calls, const std::wstring& root,
                                       const std::vector<std::wstring>& names);

}  // namespace tarvolt::platform
