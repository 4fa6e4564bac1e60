#pragma once

#include <cstdint>
#include <string>

#include "channels/failure_record.h"
#include "errors/raise_error.h"
#include "platform/host.h"

namespace tarvolt {

// The one line on standard error that names why a run failed, for the
// operator beside the failure notice or the default report, in the form
// editors and grep read as "file:line", e.g.
//   tarvolt: /srv/sp/cfg/greeting.sp:3: an item longer than 32,766 bytes
//   (byte 40; C:\SP\CFG\GREETING.SP; error 5, Illegal function call)
// on one line, ended by LF. `known` is what the channels knew when an error
// came; it counts only when it was made for `raised`. Throws std::bad_alloc.
std::string cause_line(platform::Host& host, const FailureRecord& known, const RunError& raised);

// The cause line of a failure before the run is under way, made without the
// heap, since memory may be what ran out.
void write_start_cause(platform::Host& host, ErrorCode code) noexcept;

// Writes the cause line; when memory runs out on the way, nothing.
void write_cause(platform::Host& host, const FailureRecord& known, const RunError& raised) noexcept;

// The line that byte `byte` (1 the first) of a file stands on: 1 and the LF
// bytes before it, read again through the host; nothing when the file
// cannot be read that far. Throws std::bad_alloc.
std::optional<std::uint64_t> line_of_byte(platform::Host& host, const std::string& path,
                                          std::uint64_t byte);

}  // namespace tarvolt
