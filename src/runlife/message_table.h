#pragma once

#include <string_view>

#include "errors/error_table.h"

namespace tarvolt {

// Fixed pieces of the default report and the end prompt.
namespace fragment {
inline constexpr ErrorCode end_prompt = error_code("end_prompt");
inline constexpr ErrorCode in = error_code("in");
inline constexpr ErrorCode module = error_code("module");
inline constexpr ErrorCode at_address = error_code("at_address");
inline constexpr ErrorCode startup_fault_lead = error_code("startup_fault_lead");
}  // namespace fragment

// The text for a code, given in full or by its number alone; a code of any
// class without an entry reads "Unprintable error". Known at compile time, so
// that the reports' room can be checked against the texts.
constexpr std::string_view message_text(ErrorCode code) {
  const ErrorEntry* const found = error_entry(code);
  if (found != nullptr) return found->text;
  return error_entry(error_code("unprintable_error"))->text;
}

}  // namespace tarvolt
