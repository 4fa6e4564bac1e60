#pragma once

#include <span>
#include <string_view>

#include "platform/host.h"

namespace tarvolt {

// What a person can ask of the program on its command line. The run itself
// reads no command line: any words other than these are ignored, so callers
// that pass some keep working.
enum class Request : std::uint8_t { run, help, version };

// The first argument decides; the program's own name is not among them.
Request request_of(std::span<const char* const> arguments);

// Answers a request for help or for the version on standard output and ends
// the process with 0; returns, having done nothing, when the request is to run.
void answer_front_door(platform::Host& host, Request request);

std::string_view usage_text();

}  // namespace tarvolt
