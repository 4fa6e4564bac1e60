#pragma once

#include <algorithm>
#include <array>
#include <cstddef>
#include <stdexcept>
#include <string_view>

#include "errors/raise_error.h"

namespace tarvolt {

// Error classes: the high byte of an error code.
inline constexpr ErrorCode numbered_class = 0x10;
inline constexpr ErrorCode fragment_class = 0x80;
inline constexpr ErrorCode fatal_class = 0x90;
inline constexpr ErrorCode startup_condition_class = 0x98;
inline constexpr ErrorCode startup_fault_class = 0x9A;

// A numbered error given by its number alone becomes its full code.
constexpr ErrorCode full_code(ErrorCode code) {
  if ((code >> 8U) == 0) return static_cast<ErrorCode>((numbered_class << 8U) | code);
  return code;
}

constexpr ErrorCode error_class(ErrorCode code) {
  return static_cast<ErrorCode>(full_code(code) >> 8U);
}

// One error, or one fixed piece of a report, with the name the code knows it
// by and the text a report prints for it.
struct ErrorEntry {
  ErrorCode code;  // the full code
  std::string_view name;
  std::string_view text;
};

// Every code that has a text, in the order of the codes, those never raised
// or printed included: a code is given its text here or nowhere.
inline constexpr std::array error_table{
    ErrorEntry{0x1002, "syntax_error", "Syntax error"},
    ErrorEntry{0x1003, "return_without_gosub", "RETURN without GOSUB"},
    ErrorEntry{0x1004, "out_of_data", "Out of DATA"},
    ErrorEntry{0x1005, "illegal_function_call", "Illegal function call"},
    ErrorEntry{0x1006, "overflow", "Overflow"},
    ErrorEntry{0x1007, "out_of_memory", "Out of memory"},
    ErrorEntry{0x1009, "subscript_out_of_range", "Subscript out of range"},
    ErrorEntry{0x100A, "duplicate_definition", "Duplicate definition"},
    ErrorEntry{0x100B, "division_by_zero", "Division by zero"},
    ErrorEntry{0x100D, "type_mismatch", "Type mismatch"},
    ErrorEntry{0x100E, "out_of_string_space", "Out of string space"},
    ErrorEntry{0x1010, "string_formula_too_complex", "String formula too complex"},
    ErrorEntry{0x1013, "no_resume", "No RESUME"},
    ErrorEntry{0x1014, "resume_without_error", "RESUME without error"},
    ErrorEntry{0x1018, "device_timeout", "Device timeout"},
    ErrorEntry{0x1019, "device_fault", "Device fault"},
    ErrorEntry{0x101B, "out_of_paper", "Out of paper"},
    ErrorEntry{0x1028, "variable_required", "Variable required"},
    ErrorEntry{0x1032, "field_overflow", "FIELD overflow"},
    ErrorEntry{0x1033, "internal_error", "Internal error"},
    ErrorEntry{0x1034, "bad_file_name_or_number", "Bad file name or number"},
    ErrorEntry{0x1035, "file_not_found", "File not found"},
    ErrorEntry{0x1036, "bad_file_mode", "Bad file mode"},
    ErrorEntry{0x1037, "file_already_open", "File already open"},
    ErrorEntry{0x1038, "field_statement_active", "FIELD statement active"},
    ErrorEntry{0x1039, "device_io_error", "Device I/O error"},
    ErrorEntry{0x103A, "file_already_exists", "File already exists"},
    ErrorEntry{0x103B, "bad_record_length", "Bad record length"},
    ErrorEntry{0x103D, "disk_full", "Disk full"},
    ErrorEntry{0x103E, "input_past_end", "Input past end of file"},
    ErrorEntry{0x103F, "bad_record_number", "Bad record number"},
    ErrorEntry{0x1040, "bad_file_name", "Bad file name"},
    ErrorEntry{0x1043, "too_many_files", "Too many files"},
    ErrorEntry{0x1044, "device_unavailable", "Device unavailable"},
    ErrorEntry{0x1045, "communication_buffer_overflow", "Communication-buffer overflow"},
    ErrorEntry{0x1046, "permission_denied", "Permission denied"},
    ErrorEntry{0x1047, "disk_not_ready", "Disk not ready"},
    ErrorEntry{0x1048, "disk_media_error", "Disk-media error"},
    ErrorEntry{0x1049, "feature_unavailable", "Feature unavailable"},
    ErrorEntry{0x104A, "rename_across_disks", "Rename across disks"},
    ErrorEntry{0x104B, "path_file_access_error", "Path/File access error"},
    ErrorEntry{0x104C, "path_not_found", "Path not found"},
    ErrorEntry{0x1050, "feature_removed", "Feature removed"},
    ErrorEntry{0x10FF, "unprintable_error", "Unprintable error"},
    ErrorEntry{0x8000, "redo_from_start", "Redo from start"},
    ErrorEntry{0x8001, "bytes_free", "Bytes free\r"},
    ErrorEntry{0x8006, "random_number_seed", "Random-number seed (-32768 to 32767)"},
    ErrorEntry{0x8007, "end_prompt", "Hit any key to return to system"},
    ErrorEntry{0x8008, "in", " in "},
    ErrorEntry{0x8009, "of", " of "},
    ErrorEntry{0x800A, "line", "line "},
    ErrorEntry{0x800B, "module", "module "},
    ErrorEntry{0x800C, "at_address", " at address "},
    ErrorEntry{0x800D, "break", "*Break*"},
    ErrorEntry{0x9000, "string_space_corrupt", "String space corrupt"},
    ErrorEntry{0x9005, "error_in_exe_file", "Error in EXE file"},
    ErrorEntry{0x9006, "stop", "STOP"},
    ErrorEntry{0x9007, "out_of_stack_space", "Out of stack space"},
    ErrorEntry{0x9400, "no_line_number_in", "No line number in "},
    ErrorEntry{0x9801, "initialization_error", "Error during run-time initialization"},
    ErrorEntry{0x9802, "startup_out_of_memory", "Out of memory"},
    ErrorEntry{0x9803, "memory_arena_error", "DOS memory-arena error"},
    ErrorEntry{0x9804, "far_heap_corrupt", "Far heap corrupt"},
    ErrorEntry{0x9A00, "stack_overflow", "R6000\r\n- stack overflow\r\n"},
    ErrorEntry{0x9A02, "floating_point_not_loaded", "R6002\r\n- floating point not loaded\r\n"},
    ErrorEntry{0x9A03, "integer_divide_by_zero", "R6003\r\n- integer divide by 0\r\n"},
    ErrorEntry{0x9A04, "dos_version_fault", "R6004\r\n- DOS 2.10 or later required"},
    ErrorEntry{0x9A08, "no_room_for_arguments", "R6008\r\n- not enough space for arguments\r\n"},
    ErrorEntry{0x9A09, "no_room_for_environment",
               "R6009\r\n- not enough space for environment\r\n"},
    ErrorEntry{0x9A0C, "illegal_near_pointer", "R6012\r\n- illegal near pointer use\r\n"},
    ErrorEntry{0x9A0D, "illegal_far_pointer", "R6013\r\n- illegal far pointer use\r\n"},
    ErrorEntry{0x9A0E, "control_break", "R6014\r\n- control-BREAK encountered\r\n"},
    ErrorEntry{0x9A0F, "unexpected_interrupt", "R6015\r\n- unexpected interrupt\r\n"},
    ErrorEntry{0x9AFF, "startup_fault_lead", "\r\nrun-time error "},
};

// The entry of a code, given in full or by its number alone; nullptr for a
// code without one.
constexpr const ErrorEntry* error_entry(ErrorCode code) {
  const ErrorCode wanted = full_code(code);
  const auto* found =
      std::lower_bound(error_table.begin(), error_table.end(), wanted,
                       [](const ErrorEntry& entry, ErrorCode value) { return entry.code < value; });
  return found != error_table.end() && found->code == wanted ? found : nullptr;
}

// The code of the entry named `name`, in the form raise_error is given it: a
// numbered error by its number alone. Only at compile time, so that a name
// without an entry does not compile.
consteval ErrorCode error_code(std::string_view name) {
  const auto* found = std::find_if(error_table.begin(), error_table.end(),
                                   [name](const ErrorEntry& entry) { return entry.name == name; });
  if (found == error_table.end()) throw std::logic_error("no error of that name");
  if (error_class(found->code) == numbered_class) {
    return static_cast<ErrorCode>(found->code & 0xFFU);
  }
  return found->code;
}

// The lookup by code needs the codes in ascending order, and the lookup by
// name needs every name once.
consteval bool codes_ascend() {
  for (std::size_t i = 1; i < error_table.size(); ++i) {
    if (error_table[i - 1].code >= error_table[i].code) return false;
  }
  return true;
}

consteval bool names_differ() {
  for (std::size_t i = 0; i < error_table.size(); ++i) {
    for (std::size_t j = i + 1; j < error_table.size(); ++j) {
      if (error_table[i].name == error_table[j].name) return false;
    }
  }
  return true;
}

static_assert(codes_ascend());
static_assert(names_differ());

}  // namespace tarvolt
