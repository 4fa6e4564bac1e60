#pragma once

#include <string_view>

#include "platform/host.h"
#include "texts/text.h"

namespace tarvolt {

// Turns a path as a program gives it into the canonical path the host is
// asked to open: drive, current directory, upper case, 8.3 names, "." and
// ".." resolved. Raises 64 for a bad name and 68 for a missing drive.
Text canonical_path(platform::Host& host, std::string_view path);

}  // namespace tarvolt
