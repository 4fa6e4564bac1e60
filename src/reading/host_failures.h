#pragma once

#include "errors/cause_table.h"
#include "errors/raise_error.h"
#include "platform/host.h"

namespace tarvolt {

// The host call during which a failure came; the same failure means different
// errors in different calls.
enum class FileStep : std::uint8_t {
  open_input,   // opening for reading
  open_output,  // opening for writing, before or after creating
  create,       // creating a missing file for output
  read,
  write,  // writing out, cutting included
  close,
};

// The error number for a failure of the host during `step`. Device failures
// and sharing violations give the same number whatever the step.
ErrorCode file_error(FileStep step, platform::Failure failure);

// What the cause line tells beside that error, where the error alone would
// send the operator after the wrong cause.
CauseDetail cause_detail(FileStep step, platform::Failure failure);

}  // namespace tarvolt
