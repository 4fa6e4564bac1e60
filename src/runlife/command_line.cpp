#include "runlife/command_line.h"

#include <getopt.h>

#include <array>
#include <new>
#include <string_view>

namespace tarvolt {

namespace {

enum Option : int { dry_run = 'n', help = 'h', show = 0x100, version };

constexpr std::array long_options{
    option{"dry-run", no_argument, nullptr, Option::dry_run},
    option{"help", no_argument, nullptr, Option::help},
    option{"show", no_argument, nullptr, Option::show},
    option{"version", no_argument, nullptr, Option::version},
    option{nullptr, 0, nullptr, 0},
};

struct Seen {
  Request answer = Request::run;  // the first of help and version
  bool dry_run = false;
  bool show = false;
  bool misspelt = false;
  std::size_t first_operand = 0;  // the words from here on are no options
};

// One pass of the option reader over the line; its own words on standard
// error only when `telling`.
Seen scan(std::span<char*> arguments, bool telling) {
  Seen seen;
  opterr = telling ? 1 : 0;
  optind = 0;  // starts the reader afresh, on every host's C library
  const int count = static_cast<int>(arguments.size());
  for (;;) {
    const int found = getopt_long(count, arguments.data(), "hn", long_options.data(), nullptr);
    if (found == -1) break;
    if (found == Option::dry_run) seen.dry_run = true;
    if (found == Option::show) seen.show = true;
    if (found == '?') seen.misspelt = true;
    if (seen.answer == Request::run && found == Option::help) seen.answer = Request::help;
    if (seen.answer == Request::run && found == Option::version) seen.answer = Request::version;
  }
  seen.first_operand = static_cast<std::size_t>(optind);
  return seen;
}

std::string refusal_of(std::span<char*> operands, const Seen& seen) {
  std::string refusal;
  for (const char* operand : operands) {
    refusal += "tarvolt: extra operand '" + std::string(operand) + "'\n";
  }
  if (seen.show && !seen.dry_run && !seen.misspelt) {
    refusal += "tarvolt: --show needs --dry-run (-n)\n";
  }
  return refusal;
}

}  // namespace

CommandLine read_command_line(std::span<char*> arguments) noexcept {
  static char name[] = "tarvolt";
  if (arguments.empty()) return {};
  arguments.front() = name;
  const Seen seen = scan(arguments, false);
  if (seen.answer != Request::run) return {seen.answer, {}};
  const std::span<char*> operands = arguments.subspan(seen.first_operand);
  const bool refused = seen.misspelt || !operands.empty() || (seen.show && !seen.dry_run);
  if (!refused)
    return {seen.show      ? Request::shown_dry_run
            : seen.dry_run ? Request::dry_run
                           : Request::run,
            {}};
  if (seen.misspelt) scan(arguments, true);
  CommandLine line{Request::refused, {}};
  try {
    line.refusal = refusal_of(operands, seen) + "Try 'tarvolt --help' for more information.\n";
  } catch (const std::bad_alloc&) {
    line.refusal.clear();  // the option reader's words, if any, and the code say it
  }
  return line;
}

}  // namespace tarvolt
