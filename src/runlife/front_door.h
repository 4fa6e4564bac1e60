#pragma once

#include <span>
#include <string>

#include "platform/host.h"
#include "runlife/command_line.h"

namespace tarvolt {

// Answers a request for help or for the version on standard output, and a
// refused command line on standard error, and ends the process: with 0, with
// 1 when the answer could not be written, with 2 for a refusal. Returns,
// having done nothing, when the request is for a run, dry or not.
void answer_front_door(platform::Host& host, const CommandLine& line);

// In the host's own line ends. Throws std::bad_alloc.
std::string usage_text();
std::string version_text();

}  // namespace tarvolt
