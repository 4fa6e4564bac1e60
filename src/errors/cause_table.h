#pragma once

#include <algorithm>
#include <array>
#include <cstdint>
#include <string_view>

#include "errors/error_codes.h"

namespace tarvolt {

// What the program was doing when an error came, as far as it names a cause.
enum class CauseStep : std::uint8_t {
  none,  // no file step: the run's own limits
  opening,
  reading,
  writing,
  closing,
};

// What the host said beside the error, where one error stands for causes
// the operator mends apart.
enum class CauseDetail : std::uint8_t {
  none,
  link_loop,  // symbolic links on the path lead round in a circle
  vanished,   // the file went away between its making and its opening
};

// The words of the cause line for an error raised during a step. A code of
// 0 stands for any code the table does not name for that step; a step of
// none in a row with a code stands for every step. A row with a detail
// counts only for that detail.
struct CauseEntry {
  ErrorCode code;  // as raise_error is given it, or 0
  CauseStep step;
  std::string_view wording;
  CauseDetail detail = CauseDetail::none;
};

// Searched from the top: the detail first, then the exact step, then the
// code in any step, then the step alone. The wordings are what the operator
// can mend.
inline constexpr std::array cause_table{
    CauseEntry{error::path_not_found, CauseStep::none,
               "symbolic links on its path lead in a circle", CauseDetail::link_loop},
    CauseEntry{error::too_many_files, CauseStep::opening,
               "the file went away as it was opened for writing (another program removed or "
               "renamed it)",
               CauseDetail::vanished},
    CauseEntry{error::file_not_found, CauseStep::opening, "the file does not exist"},
    CauseEntry{error::path_not_found, CauseStep::opening, "a directory on its path does not exist"},
    CauseEntry{error::path_file_access_error, CauseStep::opening, "access refused"},
    // Also a directory that can take no further entry for the new file.
    CauseEntry{error::too_many_files, CauseStep::opening, "no further file can be opened or made"},
    CauseEntry{error::input_past_end, CauseStep::reading, "blanks after the last line end"},
    CauseEntry{error::illegal_function_call, CauseStep::reading,
               "an item longer than 32,766 bytes"},
    CauseEntry{error::device_io_error, CauseStep::reading, "a read fault"},
    CauseEntry{error::device_io_error, CauseStep::none, "a device fault"},
    CauseEntry{error::permission_denied, CauseStep::none, "access refused"},
    CauseEntry{error::disk_full, CauseStep::none, "the disk is full"},
    CauseEntry{error::subscript_out_of_range, CauseStep::none,
               "more than 500 items beginning with \"@\""},
    CauseEntry{error::out_of_string_space, CauseStep::none, "the text store is full"},
    CauseEntry{error::out_of_memory, CauseStep::none, "out of memory"},
    CauseEntry{error::device_timeout, CauseStep::none, "the device did not answer in time"},
    CauseEntry{error::device_fault, CauseStep::none, "a device fault"},
    CauseEntry{error::out_of_paper, CauseStep::none, "the printer is out of paper"},
    CauseEntry{error::device_unavailable, CauseStep::none, "the device is not there"},
    CauseEntry{error::disk_not_ready, CauseStep::none, "the disk is not ready"},
    CauseEntry{error::disk_media_error, CauseStep::none, "the medium cannot be read"},
    CauseEntry{error::startup_out_of_memory, CauseStep::none, "no memory for the run"},
    CauseEntry{0, CauseStep::opening, "the file could not be opened"},
    CauseEntry{0, CauseStep::reading, "the file could not be read"},
    CauseEntry{0, CauseStep::writing, "the file could not be written"},
    CauseEntry{0, CauseStep::closing, "the file could not be closed"},
    CauseEntry{0, CauseStep::none, "the run could not go on"},
};

// How closely a row answers for `code` (in full) raised during `step`, in
// the order the table is searched: 0 for its detail, 1 for its exact step,
// 2 for its code in any step, 3 for its step alone; no_match for none.
inline constexpr int no_match = 4;

constexpr int match_rank(const CauseEntry& entry, ErrorCode full, CauseStep step,
                         CauseDetail detail) {
  const bool same_code = entry.code != 0 && full_code(entry.code) == full;
  const bool any_step = entry.step == CauseStep::none;
  if (entry.detail != CauseDetail::none) {
    return entry.detail == detail && same_code && (entry.step == step || any_step) ? 0 : no_match;
  }
  if (same_code) return entry.step == step ? 1 : any_step ? 2 : no_match;
  return entry.code == 0 && entry.step == step ? 3 : no_match;
}

// The wording for `code` raised during `step`; every step has one. Of the
// rows that answer best, the first.
constexpr std::string_view cause_wording(ErrorCode code, CauseStep step,
                                         CauseDetail detail = CauseDetail::none) {
  const ErrorCode full = full_code(code);
  std::string_view wording;
  int best = no_match;
  for (const CauseEntry& entry : cause_table) {
    const int rank = match_rank(entry, full, step, detail);
    if (rank < best) {
      best = rank;
      wording = entry.wording;
    }
  }
  return wording;
}

// Every code the table names has a text of its own in the error table, and
// every step a wording of last resort.
consteval bool causes_are_errors() {
  constexpr std::array steps{CauseStep::none, CauseStep::opening, CauseStep::reading,
                             CauseStep::writing, CauseStep::closing};
  return std::ranges::all_of(cause_table,
                             [](const CauseEntry& entry) {
                               return entry.code == 0 || error_entry(entry.code) != nullptr;
                             }) &&
         std::ranges::none_of(steps, [](CauseStep step) { return cause_wording(0, step).empty(); });
}

static_assert(causes_are_errors());

}  // namespace tarvolt
