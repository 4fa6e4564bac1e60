/*
 * Builds one line of text from a raised error and, where the record was made for that error, from
 * what the record holds. The pieces go onto one string in a fixed order: the file and the place in
 * it, the wording of the cause, the error's number and text in brackets, then the host's own
 * words. The line number is not in the record: it is counted by opening the file again, and is
 * left out when that fails, while the byte still stands.
 */
#include "runlife/cause_line.h"

#include <algorithm>
#include <exception>
#include <string_view>
#include <vector>

#include "errors/cause_table.h"
#include "errors/error_table.h"

namespace tarvolt {

namespace {

constexpr std::size_t read_again_size = std::size_t{64} * 1024;

// The host's name of a file tells the operator more only where it is not the
// program's own in other letters or separators.
bool names_alike(std::string_view left, std::string_view right) {
  auto folded = [](char byte) {
    if (byte == '/') return '\\';
    return byte >= 'a' && byte <= 'z' ? static_cast<char>(byte - 'a' + 'A') : byte;
  };
  return std::ranges::equal(left, right, [&](char a, char b) { return folded(a) == folded(b); });
}

void append_file(platform::Host& host, std::string& line, const FailureRecord& known) {
  const std::string path(known.path());
  line += path;
  const std::optional<std::string> host_path = host.host_name(path);
  if (host_path && !names_alike(*host_path, path)) line += " (" + *host_path + ")";
  // With nothing taken there is no place to tell. This also keeps 0 away from line_of_byte, where
  // byte - 1 would wrap round to the largest count.
  if (known.bytes_taken == 0) return;
  if (known.may_read_again) {
    if (const std::optional<std::uint64_t> line_number =
            line_of_byte(host, path, known.bytes_taken)) {
      line += ", line " + grouped(*line_number);
    }
  }
  line += ", byte " + grouped(known.bytes_taken);
}

void append_error(std::string& line, ErrorCode code) {
  const ErrorEntry* entry = error_entry(code);
  line += " (";
  // The number shown is the low byte of the full code; the other classes show their text alone.
  if (error_class(code) == numbered_class) line += "error " + grouped(full_code(code) & 0xFFU);
  if (entry != nullptr) {
    if (error_class(code) == numbered_class) line += ", ";
    std::string_view text = entry->text;
    while (!text.empty() && (text.back() == '\r' || text.back() == '\n')) text.remove_suffix(1);
    line += text;
  }
  line += ")";
}

}  // namespace

std::string grouped(std::uint64_t count) {
  std::string digits = std::to_string(count);
  // Working from the back keeps the places still to come unmoved: 1234567 gets a comma at 4, then
  // at 1. Stopping at 3 keeps a comma from the front of 999.
  for (std::size_t at = digits.size(); at > 3; at -= 3) digits.insert(at - 3, 1, ',');
  return digits;
}

std::optional<std::uint64_t> line_of_byte(platform::Host& host, const std::string& path,
                                          std::uint64_t byte) {
  std::vector<char> buffer(read_again_size);  // had before the file is open
  const platform::Outcome<platform::FileHandle> opened = host.open_read(path);
  if (!opened.ok()) return std::nullopt;
  std::uint64_t left = byte - 1;  // the bytes before it
  std::uint64_t line = 1;
  while (left != 0) {
    const std::size_t wanted =
        static_cast<std::size_t>(std::min<std::uint64_t>(left, buffer.size()));
    const platform::Outcome<std::size_t> read = host.read(opened.value, buffer.data(), wanted);
    // An end of file or a failed read leaves `left` above 0, so a count of only part of the bytes
    // is not given as the line.
    if (!read.ok() || read.value == 0) break;
    const std::size_t got = std::min(read.value, wanted);
    line += static_cast<std::uint64_t>(std::count(buffer.data(), buffer.data() + got, '\n'));
    left -= got;
  }
  host.discard(opened.value);
  if (left != 0) return std::nullopt;  // the file is shorter now, or failed to read
  return line;
}

std::string cause_line(platform::Host& host, const FailureRecord& known, const RunError& raised) {
  // For a record of another raise the step falls back to none, so the wording rests on the code
  // alone.
  const bool belongs = known.belongs_to(raised);
  const CauseStep step = belongs ? known.step : CauseStep::none;
  std::string line = "tarvolt: ";
  if (belongs && known.path_length != 0) {
    append_file(host, line, known);
    line += ": ";
  }
  line += cause_wording(raised.code, step);
  append_error(line, raised.code);
  if (belongs && !known.host_words.empty()) line += ": " + known.host_words;
  line += "\n";
  return line;
}

void write_cause(platform::Host& host, const FailureRecord& known,
                 const RunError& raised) noexcept {
  try {
    host.write_error(cause_line(host, known, raised));
  } catch (const std::exception&) {
    // No memory to name the cause: the run's outcome stands without it.
  }
}

}  // namespace tarvolt
