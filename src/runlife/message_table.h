#pragma once

#include <span>
#include <string_view>

#include "errors/raise_error.h"

namespace tarvolt {

// Error classes: the high byte of an error code.
inline constexpr ErrorCode numbered_class = 0x10;
inline constexpr ErrorCode fragment_class = 0x80;
inline constexpr ErrorCode fatal_class = 0x90;
inline constexpr ErrorCode startup_condition_class = 0x98;
inline constexpr ErrorCode startup_fault_class = 0x9A;

// Fixed pieces of the default report and the end prompt.
namespace fragment {
inline constexpr ErrorCode end_prompt = 0x8007;
inline constexpr ErrorCode in = 0x8008;
inline constexpr ErrorCode module = 0x800B;
inline constexpr ErrorCode at_address = 0x800C;
inline constexpr ErrorCode startup_fault_lead = 0x9AFF;
}  // namespace fragment

struct Message {
  ErrorCode code;
  std::string_view text;
};

// Every entry, in the order of the codes, those never printed included.
std::span<const Message> message_table();

// A numbered error given by its number alone becomes its full code.
ErrorCode full_code(ErrorCode code);
ErrorCode error_class(ErrorCode code);

// The text for a code; a code without an entry reads "Unprintable error".
std::string_view message_text(ErrorCode code);

}  // namespace tarvolt
