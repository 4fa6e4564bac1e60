#include "runlife/default_report.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "errors/error_table.h"
#include "runlife/message_table.h"

namespace tarvolt {

namespace {

constexpr std::string_view line_end = "\r\n";
constexpr std::string_view module_name = "TARVOLT ";
constexpr std::size_t code_address_length = 9;  // "SSSS:OOOO"

// Every report is one text of the table in a frame of fixed pieces (the end
// prompt's, a line end, is the narrowest): the longest text in the widest
// frame must fit the report's room, or a report would be cut short.
constexpr std::size_t longest_message_text() {
  std::size_t longest = 0;
  for (const ErrorEntry& entry : error_table) longest = std::max(longest, entry.text.size());
  return longest;
}
constexpr std::size_t default_report_frame =
    line_end.size() + message_text(fragment::in).size() + message_text(fragment::module).size() +
    module_name.size() + message_text(fragment::at_address).size() + code_address_length +
    line_end.size();
constexpr std::size_t startup_failure_frame = message_text(fragment::startup_fault_lead).size();
static_assert(longest_message_text() + std::max(default_report_frame, startup_failure_frame) <=
              ReportBytes::capacity);

// A source file's name as either kind of build names it.
std::string_view base_name(std::string_view path) {
  const auto slash = path.find_last_of("/\\");
  return slash == std::string_view::npos ? path : path.substr(slash + 1);
}

std::uint16_t hash16(std::string_view bytes) {
  std::uint32_t hash = 2166136261U;  // FNV-1a, folded to 16 bits
  for (const char byte : bytes) {
    hash = (hash ^ static_cast<unsigned char>(byte)) * 16777619U;
  }
  return static_cast<std::uint16_t>((hash >> 16U) ^ (hash & 0xFFFFU));
}

void append_hex4(Text& out, std::uint16_t value) {
  constexpr std::string_view digits = "0123456789ABCDEF";
  for (int shift = 12; shift >= 0; shift -= 4) {
    out.push_back(digits[(value >> static_cast<unsigned>(shift)) & 0xFU]);
  }
}

}  // namespace

void ReportBytes::append(std::string_view bytes) {
  const std::size_t taken = std::min(bytes.size(), capacity - size_);
  std::copy_n(bytes.data(), taken, bytes_.data() + size_);
  size_ += taken;
}

// The address names the line that raised the error: the segment is a hash of
// the source file's name and the offset its line number. Neither depends on
// where the program was built or loaded, so the same failure always prints the
// same address. Nine bytes, which a text holds without the heap.
Text code_address(CallSite site) {
  Text address;
  append_hex4(address, hash16(base_name(site.file)));
  address.push_back(':');
  append_hex4(address, static_cast<std::uint16_t>(site.line & 0xFFFFU));
  return address;
}

ReportBytes default_report(const RunError& raised) {
  ReportBytes report;
  report.append(line_end);
  report.append(message_text(raised.code));
  if (error_class(raised.code) != startup_condition_class) {
    report.append(message_text(fragment::in));
    report.append(message_text(fragment::module));
    report.append(module_name);
    report.append(message_text(fragment::at_address));
    report.append(code_address(raised.site));
  }
  report.append(line_end);
  return report;
}

ReportBytes startup_failure_text(ErrorCode code) {
  ReportBytes text;
  if (error_class(code) == startup_fault_class) {
    text.append(message_text(fragment::startup_fault_lead));
  }
  text.append(message_text(code));
  return text;
}

}  // namespace tarvolt
