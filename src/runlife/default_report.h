#pragma once

#include <array>
#include <cstddef>
#include <string_view>

#include "errors/raise_error.h"
#include "texts/text.h"

namespace tarvolt {

// The bytes of a report, held without the heap: a report may be due because
// memory has run out. Room for the longest report the message table can make,
// as default_report.cpp checks.
class ReportBytes {
 public:
  static constexpr std::size_t capacity = 128;

  void append(std::string_view bytes);
  std::string_view view() const { return {bytes_.data(), size_}; }

 private:
  std::array<char, capacity> bytes_{};
  std::size_t size_ = 0;
};

// The code address of a call site as the report prints it: "SSSS:OOOO".
Text code_address(CallSite site);

// The bytes of the report for an error that no handler took.
ReportBytes default_report(const RunError& raised);

// The bytes of a failure raised before the run is under way.
ReportBytes startup_failure_text(ErrorCode code);

}  // namespace tarvolt
