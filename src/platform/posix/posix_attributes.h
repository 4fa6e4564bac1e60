#pragma once

#include "platform/host.h"
#include "platform/posix/posix_calls.h"

namespace tarvolt::platform {

// Gives the new file `fresh` what the file `old` has beyond its owner and
// mode: its extended attributes as far as this process may read them (the
// POSIX ACLs among them, and user.*, security.* and trusted.* as permitted),
// and those of its inode flags that a rewrite may keep (nodump, noatime and
// the like). What `fresh` took from its directory (a default ACL) and `old`
// lacks is taken away again. False when any of it cannot be given, so that
// the file is written in place and keeps it all.
Outcome<bool> carry_attributes(const PosixCalls& calls, int old, int fresh);

}  // namespace tarvolt::platform
