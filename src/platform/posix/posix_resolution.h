#pragma once

#include <string>
#include <string_view>

#include "platform/host.h"
#include "platform/posix/posix_calls.h"

namespace tarvolt::platform {

// Where a path led when it was looked up: the directory its last name lies
// in, held open, and that name there. Whatever happens to the path later (a
// link laid under a name, a directory above renamed) cannot move it.
struct Location {
  int directory = -1;  // O_PATH: a base for the calls "at" a directory
  std::string name{};
};

// Follows `path` from the directory `start` (whose own path has no links)
// one name at a time; a link that leads to an absolute path goes on from "/". A symbolic link,
// in the last name or in a directory on the way, is followed only when this
// process's user or root owns it, or its owner owns what it leads to: the
// owner of a directory can then never steer a run of another user's to a
// file of someone else. Any other link is refused, access_denied, with
// words that name it, its owner and the owner of its target. The last name
// need not exist. Throws std::bad_alloc when memory runs out.
Outcome<Location> resolve(const PosixCalls& calls, const std::string& start, std::string_view path);

// Opens what `path` resolves to with `flags`, never following a link in the
// last name that the walk did not check; `location` then holds where it
// lies. A name that vanishes, or turns into a link, between the walk and the
// opening (another run put its file there) is walked again, a few times.
// Throws std::bad_alloc when memory runs out.
Outcome<int> open_resolved(const PosixCalls& calls, const std::string& start, std::string_view path,
                           int flags, Location& location);

void close_location(const PosixCalls& calls, Location& location);

}  // namespace tarvolt::platform
