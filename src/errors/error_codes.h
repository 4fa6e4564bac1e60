#pragma once

#include "errors/raise_error.h"

// The numbered errors that the operations raise, named after their texts.
namespace tarvolt::error {

inline constexpr ErrorCode illegal_function_call = 5;
inline constexpr ErrorCode overflow = 6;
inline constexpr ErrorCode out_of_memory = 7;
inline constexpr ErrorCode subscript_out_of_range = 9;
inline constexpr ErrorCode division_by_zero = 11;
inline constexpr ErrorCode out_of_string_space = 14;
inline constexpr ErrorCode string_formula_too_complex = 16;
inline constexpr ErrorCode device_timeout = 24;
inline constexpr ErrorCode device_fault = 25;
inline constexpr ErrorCode out_of_paper = 27;
inline constexpr ErrorCode bad_file_name_or_number = 52;
inline constexpr ErrorCode file_not_found = 53;
inline constexpr ErrorCode bad_file_mode = 54;
inline constexpr ErrorCode file_already_open = 55;
inline constexpr ErrorCode device_io_error = 57;
inline constexpr ErrorCode disk_full = 61;
inline constexpr ErrorCode input_past_end = 62;
inline constexpr ErrorCode bad_file_name = 64;
inline constexpr ErrorCode too_many_files = 67;
inline constexpr ErrorCode device_unavailable = 68;
inline constexpr ErrorCode permission_denied = 70;
inline constexpr ErrorCode disk_not_ready = 71;
inline constexpr ErrorCode disk_media_error = 72;
inline constexpr ErrorCode path_file_access_error = 75;
inline constexpr ErrorCode path_not_found = 76;

// Fatal conditions and start-up conditions (no error number of their own).
inline constexpr ErrorCode string_space_corrupt = 0x9000;
inline constexpr ErrorCode out_of_stack_space = 0x9007;
inline constexpr ErrorCode memory_arena_error = 0x9803;
inline constexpr ErrorCode far_heap_corrupt = 0x9804;
inline constexpr ErrorCode startup_out_of_memory = 0x9802;
inline constexpr ErrorCode dos_version_fault = 0x9A04;

}  // namespace tarvolt::error
