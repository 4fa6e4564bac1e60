#include "runlife/cause_line.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <exception>
#include <string_view>
#include <vector>

#include "errors/cause_table.h"
#include "errors/error_codes.h"
#include "errors/error_table.h"
#include "runlife/default_report.h"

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

// The host's name first, as editors and grep read "file:line"; the DOS name
// follows in the parentheses where it tells the operator more.
struct FilePlace {
  std::string head;   // "file" or "file:line"
  std::string notes;  // "byte 40; C:\SP\CFG\GREETING.SP; ", or less
};

FilePlace place_of(platform::Host& host, const FailureRecord& known) {
  const std::string path(known.path());
  FilePlace place;
  const std::optional<std::string> host_path = host.host_name(path);
  place.head = host_path ? *host_path : path;
  if (known.bytes_taken != 0 && known.may_read_again) {
    if (const std::optional<std::uint64_t> line = line_of_byte(host, path, known.bytes_taken)) {
      place.head.append(":").append(std::to_string(*line));
    }
  }
  if (known.bytes_taken != 0) {
    place.notes.append("byte ").append(std::to_string(known.bytes_taken)).append("; ");
  }
  if (host_path && !names_alike(*host_path, path)) place.notes.append(path).append("; ");
  return place;
}

// "error 53, File not found", or the text alone for an error without a
// number, into anything that appends bytes: memory may be short.
template <class Sink>
void append_error_words(Sink& sink, ErrorCode code) {
  const ErrorEntry* entry = error_entry(code);
  const bool numbered = error_class(code) == numbered_class;
  if (numbered) {
    std::array<char, 4> digits{};
    auto* const end = std::to_chars(digits.begin(), digits.end(), full_code(code) & 0xFFU).ptr;
    sink.append("error ");
    sink.append(std::string_view(digits.data(), static_cast<std::size_t>(end - digits.data())));
  }
  if (entry == nullptr) return;
  if (numbered) sink.append(", ");
  std::string_view text = entry->text;
  while (!text.empty() && (text.back() == '\r' || text.back() == '\n')) text.remove_suffix(1);
  // A text of several lines reads as one: the cause line is a single line.
  for (std::size_t end = text.find("\r\n"); end != std::string_view::npos;
       end = text.find("\r\n")) {
    sink.append(text.substr(0, end));
    sink.append(" ");
    text.remove_prefix(end + 2);
  }
  sink.append(text);
}

// The drive of a path as the run gave it: its own, else the current one.
char drive_of(std::string_view path) {
  if (path.size() < 2 || path[1] != ':') return 'C';
  const char letter = path[0];
  return letter >= 'a' && letter <= 'z' ? static_cast<char>(letter - 'a' + 'A') : letter;
}

// What the directory that stands for a missing drive was found to be: "drive
// C: is TARVOLT_DRIVE_C=/srv/bss, which is no directory". A value outside
// the enumeration reads as nothing found; -Wswitch holds the cases in step
// with it.
std::string_view drive_wording(platform::DriveOrigin::Found found) {
  using Found = platform::DriveOrigin::Found;
  switch (found) {
    case Found::directory:
      return "was not there when the run began";
    case Found::no_directory:
      return "is no directory";
    case Found::unreachable:
      return "cannot be reached";
    case Found::nothing:
      break;
  }
  return "does not exist";
}

// "drive C: is TARVOLT_DRIVE_C=/srv/bss, which is no directory", with the
// system's words for a look that failed put in `words`; nothing where the
// host cannot tell.
std::optional<std::string> drive_account(platform::Host& host, char drive, std::string& words) {
  const std::optional<platform::DriveOrigin> origin = host.drive_origin(drive);
  if (!origin) return std::nullopt;
  const std::string found(drive_wording(origin->found));
  std::string account = std::string("drive ") + drive + ": ";
  if (origin->value) {
    account += "is " + origin->variable + "=" + *origin->value + ", which " + found;
  } else if (!origin->stand_in.empty()) {
    account += origin->variable + " is unset, and " + origin->stand_in + " used instead " + found;
  } else {
    account += origin->variable + " is unset, and nothing stands in for it";
  }
  if (origin->words) words = *origin->words;
  return account;
}

}  // namespace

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
  const bool belongs = known.belongs_to(raised);
  const bool has_file = belongs && known.path_length != 0;
  std::string words = belongs ? known.host_words : "";
  std::optional<std::string> drive;
  if (has_file && full_code(raised.code) == full_code(error::device_unavailable)) {
    drive = drive_account(host, drive_of(known.path()), words);
  }
  std::string line = "tarvolt: ";
  std::string notes;
  if (drive) {
    line += *drive;
  } else {
    if (has_file) {
      FilePlace place = place_of(host, known);
      line += place.head + ": ";
      notes = std::move(place.notes);
    }
    line += belongs ? cause_wording(raised.code, known.step, known.detail)
                    : cause_wording(raised.code, CauseStep::none);
  }
  line += " (" + notes;
  append_error_words(line, raised.code);
  line += ")";
  if (!words.empty()) line += ": " + words;
  line += "\n";
  return line;
}

void write_start_cause(platform::Host& host, ErrorCode code) noexcept {
  ReportBytes line;
  line.append("tarvolt: ");
  line.append(cause_wording(code, CauseStep::none));
  line.append(" (");
  append_error_words(line, code);
  line.append(")\n");
  host.write_error(line.view());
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
