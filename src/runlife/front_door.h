#pragma once

#include <span>
#include <string_view>

#include "platform/host.h"

namespace tarvolt {

// What a person can ask of the program on its command line. The run itself
// reads no command line: any words other than these are ignored, so callers
// that pass some keep working. A dry run is the whole run with nothing
// written; a shown one prints what the greeting file would become.
enum class Request : std::uint8_t { run, help, version, dry_run, shown_dry_run };

// The first argument decides, and for a dry run the second may add --show;
// the program's own name is not among them. --show alone asks for a shown
// dry run too: what is shown is never written.
Request request_of(std::span<const char* const> arguments);

// Answers a request for help or for the version on standard output and ends
// the process with 0; returns, having done nothing, when the request is for
// a run, dry or not.
void answer_front_door(platform::Host& host, Request request);

std::string_view usage_text();

}  // namespace tarvolt
