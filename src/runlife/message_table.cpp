/*
 * Finds the text for an error code by binary search in a table fixed at compile time. The high
 * byte of a code is its class and the low byte its number; a number given alone is first widened
 * by full_code, so that 5 and 0x1005 reach the same entry. A code without an entry gets the text
 * of 0x10FF.
 */
#include "runlife/message_table.h"

#include <algorithm>
#include <array>

namespace tarvolt {

namespace {

using namespace std::string_view_literals;

// Entries stand in rising order of code, and a new one belongs at its place by number, not at the
// end. Texts are held just as they are printed: " at address " carries its own blanks, and 0x9A00
// ends in a line end where 0x9A04 does not.
constexpr std::array messages{
    Message{0x1002, "Syntax error"},
    Message{0x1003, "RETURN without GOSUB"},
    Message{0x1004, "Out of DATA"},
    Message{0x1005, "Illegal function call"},
    Message{0x1006, "Overflow"},
    Message{0x1007, "Out of memory"},
    Message{0x1009, "Subscript out of range"},
    Message{0x100A, "Duplicate definition"},
    Message{0x100B, "Division by zero"},
    Message{0x100D, "Type mismatch"},
    Message{0x100E, "Out of string space"},
    Message{0x1010, "String formula too complex"},
    Message{0x1013, "No RESUME"},
    Message{0x1014, "RESUME without error"},
    Message{0x1018, "Device timeout"},
    Message{0x1019, "Device fault"},
    Message{0x101B, "Out of paper"},
    Message{0x1028, "Variable required"},
    Message{0x1032, "FIELD overflow"},
    Message{0x1033, "Internal error"},
    Message{0x1034, "Bad file name or number"},
    Message{0x1035, "File not found"},
    Message{0x1036, "Bad file mode"},
    Message{0x1037, "File already open"},
    Message{0x1038, "FIELD statement active"},
    Message{0x1039, "Device I/O error"},
    Message{0x103A, "File already exists"},
    Message{0x103B, "Bad record length"},
    Message{0x103D, "Disk full"},
    Message{0x103E, "Input past end of file"},
    Message{0x103F, "Bad record number"},
    Message{0x1040, "Bad file name"},
    Message{0x1043, "Too many files"},
    Message{0x1044, "Device unavailable"},
    Message{0x1045, "Communication-buffer overflow"},
    Message{0x1046, "Permission denied"},
    Message{0x1047, "Disk not ready"},
    Message{0x1048, "Disk-media error"},
    Message{0x1049, "Feature unavailable"},
    Message{0x104A, "Rename across disks"},
    Message{0x104B, "Path/File access error"},
    Message{0x104C, "Path not found"},
    Message{0x1050, "Feature removed"},
    Message{0x10FF, "Unprintable error"},
    Message{0x8000, "Redo from start"},
    Message{0x8001, "Bytes free\r"},
    Message{0x8006, "Random-number seed (-32768 to 32767)"},
    Message{0x8007, "Hit any key to return to system"},
    Message{0x8008, " in "},
    Message{0x8009, " of "},
    Message{0x800A, "line "},
    Message{0x800B, "module "},
    Message{0x800C, " at address "},
    Message{0x800D, "*Break*"},
    Message{0x9000, "String space corrupt"},
    Message{0x9005, "Error in EXE file"},
    Message{0x9006, "STOP"},
    Message{0x9007, "Out of stack space"},
    Message{0x9400, "No line number in "},
    Message{0x9801, "Error during run-time initialization"},
    Message{0x9802, "Out of memory"},
    Message{0x9803, "DOS memory-arena error"},
    Message{0x9804, "Far heap corrupt"},
    Message{0x9A00, "R6000\r\n- stack overflow\r\n"},
    Message{0x9A02, "R6002\r\n- floating point not loaded\r\n"},
    Message{0x9A03, "R6003\r\n- integer divide by 0\r\n"},
    Message{0x9A04, "R6004\r\n- DOS 2.10 or later required"},
    Message{0x9A08, "R6008\r\n- not enough space for arguments\r\n"},
    Message{0x9A09, "R6009\r\n- not enough space for environment\r\n"},
    Message{0x9A0C, "R6012\r\n- illegal near pointer use\r\n"},
    Message{0x9A0D, "R6013\r\n- illegal far pointer use\r\n"},
    Message{0x9A0E, "R6014\r\n- control-BREAK encountered\r\n"},
    Message{0x9A0F, "R6015\r\n- unexpected interrupt\r\n"},
    Message{0x9AFF, "\r\nrun-time error "},
};

// This code must keep its entry: message_text falls back on it by calling itself, and would not
// stop if the entry were gone.
constexpr ErrorCode unprintable_error = 0x10FF;

// The search below relies on this order; an entry out of place stops the build instead of going
// unfound at run time.
static_assert(std::is_sorted(messages.begin(), messages.end(),
                             [](const Message& a, const Message& b) { return a.code < b.code; }));

}  // namespace

std::span<const Message> message_table() {
  return messages;
}

ErrorCode full_code(ErrorCode code) {
  // An empty high byte means a number alone: 61 is 0x3D and becomes 0x103D. Full codes pass
  // unchanged, so a second call alters nothing.
  if ((code >> 8U) == 0) return static_cast<ErrorCode>((numbered_class << 8U) | code);
  return code;
}

ErrorCode error_class(ErrorCode code) {
  // 61 gives 0x10, and 0x9803 gives 0x98.
  return static_cast<ErrorCode>(full_code(code) >> 8U);
}

std::string_view message_text(ErrorCode code) {
  const ErrorCode wanted = full_code(code);
  const auto* found = std::lower_bound(
      messages.begin(), messages.end(), wanted,
      [](const Message& message, ErrorCode value) { return message.code < value; });
  // lower_bound stops at the first code not below the wanted one, which may be a different code:
  // 60 becomes 0x103C and lands on 0x103D, "Disk full". Past the last entry, as for 0xFFFF, there
  // is nothing to read, so the end is tested first.
  if (found != messages.end() && found->code == wanted) return found->text;
  return message_text(unprintable_error);
}

}  // namespace tarvolt
