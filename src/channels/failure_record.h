#pragma once

#include <algorithm>
#include <array>
#include <cstdint>
#include <string>
#include <string_view>

#include "errors/cause_table.h"
#include "errors/raise_error.h"

namespace tarvolt {

// What the channels knew when an error was raised, kept for the cause line
// that names it once the run has given up. It is filled in while the error
// travels, when memory may be gone: the path has room of its own, and only
// the host's words may be missing.
struct FailureRecord {
  static constexpr std::size_t path_room = 260;

  // Whether this record was made for that raise, not an earlier one.
  bool belongs_to(const RunError& raised) const {
    return code != 0 && code == raised.code && site.line == raised.site.line &&
           std::string_view(site.file) == raised.site.file;
  }
  // A path too long for its room is left out rather than cut.
  void set_path(std::string_view canonical) {
    path_length = canonical.size() <= path_room ? canonical.size() : 0;
    std::copy_n(canonical.data(), path_length, path_bytes.data());
  }
  std::string_view path() const { return {path_bytes.data(), path_length}; }

  ErrorCode code = 0;  // as raised; 0 before any
  CallSite site;
  CauseStep step = CauseStep::none;
  CauseDetail detail = CauseDetail::none;
  std::array<char, path_room> path_bytes{};
  std::size_t path_length = 0;  // 0: no file
  // Bytes taken from the file when reading stood there; 0 when not reading.
  std::uint64_t bytes_taken = 0;
  // Whether the file may be read again from its start to tell the line.
  bool may_read_again = false;
  std::string host_words;  // the system's own message for the failed call, or ""
};

}  // namespace tarvolt
