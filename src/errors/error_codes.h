/*
 * Binds each error to a constant by looking its name up in error_table while compiling, so a
 * misspelt or removed name stops the build and nothing is searched at run time. Entries of class
 * 0x10 come out as their low byte, the rest as the full 16-bit code. Either form can go to
 * raise_error, and error_entry leads from it back to the same entry.
 */
#pragma once

#include "errors/error_table.h"

// The errors that the operations raise, each the code of its entry in the
// error table: the numbered errors by their number alone.
namespace tarvolt::error {

// The entry is 0x1005; its high byte is 0x10, so error_code masks it with 0xFF and the constant is
// 5.
inline constexpr ErrorCode illegal_function_call = error_code("illegal_function_call");
inline constexpr ErrorCode overflow = error_code("overflow");
inline constexpr ErrorCode out_of_memory = error_code("out_of_memory");
inline constexpr ErrorCode subscript_out_of_range = error_code("subscript_out_of_range");
inline constexpr ErrorCode division_by_zero = error_code("division_by_zero");
inline constexpr ErrorCode out_of_string_space = error_code("out_of_string_space");
inline constexpr ErrorCode string_formula_too_complex = error_code("string_formula_too_complex");
inline constexpr ErrorCode device_timeout = error_code("device_timeout");
inline constexpr ErrorCode device_fault = error_code("device_fault");
inline constexpr ErrorCode out_of_paper = error_code("out_of_paper");
inline constexpr ErrorCode bad_file_name_or_number = error_code("bad_file_name_or_number");
inline constexpr ErrorCode file_not_found = error_code("file_not_found");
inline constexpr ErrorCode bad_file_mode = error_code("bad_file_mode");
inline constexpr ErrorCode file_already_open = error_code("file_already_open");
inline constexpr ErrorCode device_io_error = error_code("device_io_error");
inline constexpr ErrorCode disk_full = error_code("disk_full");
inline constexpr ErrorCode input_past_end = error_code("input_past_end");
inline constexpr ErrorCode bad_file_name = error_code("bad_file_name");
inline constexpr ErrorCode too_many_files = error_code("too_many_files");
inline constexpr ErrorCode device_unavailable = error_code("device_unavailable");
inline constexpr ErrorCode permission_denied = error_code("permission_denied");
inline constexpr ErrorCode disk_not_ready = error_code("disk_not_ready");
inline constexpr ErrorCode disk_media_error = error_code("disk_media_error");
inline constexpr ErrorCode path_file_access_error = error_code("path_file_access_error");
inline constexpr ErrorCode path_not_found = error_code("path_not_found");

// Fatal conditions and start-up conditions (no error number of their own).
inline constexpr ErrorCode string_space_corrupt = error_code("string_space_corrupt");
// Class 0x90 is not the numbered one, so the constant keeps both bytes, 0x9007; cut to 7 it would
// mean out_of_memory.
inline constexpr ErrorCode out_of_stack_space = error_code("out_of_stack_space");
inline constexpr ErrorCode memory_arena_error = error_code("memory_arena_error");
inline constexpr ErrorCode far_heap_corrupt = error_code("far_heap_corrupt");
// Has the same text as out_of_memory but a separate code, 0x9802 against 7, so a comparison with
// one does not match the other.
inline constexpr ErrorCode startup_out_of_memory = error_code("startup_out_of_memory");
inline constexpr ErrorCode dos_version_fault = error_code("dos_version_fault");

}  // namespace tarvolt::error
