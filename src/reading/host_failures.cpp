#include "reading/host_failures.h"

#include <array>
#include <optional>

#include "errors/error_codes.h"

namespace tarvolt {

namespace {

using platform::Failure;

struct Rule {
  std::optional<FileStep> step;  // nothing: every step
  Failure failure;
  ErrorCode error;
};

constexpr std::optional<FileStep> every_step;

// Searched from the top. The device failures come first, in the order the
// operating system's failures are told apart.
constexpr std::array rules{
    // Memory the host needed for the call, whatever the call.
    Rule{every_step, Failure::out_of_memory, error::out_of_memory},

    Rule{every_step, Failure::sharing_violation, error::permission_denied},
    Rule{every_step, Failure::write_protected, error::permission_denied},
    Rule{every_step, Failure::no_such_unit, error::device_unavailable},
    Rule{every_step, Failure::out_of_paper, error::out_of_paper},
    Rule{every_step, Failure::write_fault, error::device_fault},
    Rule{every_step, Failure::not_ready, error::disk_not_ready},
    Rule{every_step, Failure::unknown_medium, error::disk_media_error},
    Rule{every_step, Failure::device_timeout, error::device_timeout},
    Rule{every_step, Failure::device_fault, error::device_io_error},
    // A circle of links leads to no directory, as a missing one does not.
    Rule{every_step, Failure::link_loop, error::path_not_found},

    Rule{FileStep::open_input, Failure::path_not_found, error::path_not_found},
    Rule{FileStep::open_input, Failure::too_many_files, error::too_many_files},
    Rule{FileStep::open_input, Failure::access_denied, error::path_file_access_error},

    Rule{FileStep::open_output, Failure::path_not_found, error::path_not_found},
    Rule{FileStep::open_output, Failure::too_many_files, error::too_many_files},
    Rule{FileStep::open_output, Failure::access_denied, error::path_file_access_error},

    Rule{FileStep::create, Failure::path_not_found, error::path_not_found},
    Rule{FileStep::create, Failure::too_many_files, error::too_many_files},
    Rule{FileStep::create, Failure::directory_full, error::too_many_files},

    Rule{FileStep::write, Failure::disk_full, error::disk_full},
    Rule{FileStep::close, Failure::disk_full, error::disk_full},
    // The new file's directory entry, made when it is committed: the disk is full.
    Rule{FileStep::close, Failure::directory_full, error::disk_full},
};

// The number for a failure that no rule names.
constexpr ErrorCode otherwise(FileStep step) {
  switch (step) {
    case FileStep::open_input:
      return error::file_not_found;  // above all, a file that does not exist
    case FileStep::open_output:
      return error::too_many_files;
    case FileStep::create:  // a creation refused for another reason
    case FileStep::read:
    case FileStep::write:
    case FileStep::close:
      return error::path_file_access_error;
  }
  return error::path_file_access_error;
}

}  // namespace

ErrorCode file_error(FileStep step, Failure failure) {
  for (const Rule& rule : rules) {
    if (rule.failure == failure && (!rule.step || *rule.step == step)) return rule.error;
  }
  return otherwise(step);
}

CauseDetail cause_detail(FileStep step, Failure failure) {
  if (failure == Failure::link_loop) return CauseDetail::link_loop;
  // The file was there a moment ago, or was made just now.
  if (step == FileStep::open_output && failure == Failure::not_found) return CauseDetail::vanished;
  return CauseDetail::none;
}

}  // namespace tarvolt
