#include "runlife/command_line.h"

#include <getopt.h>

#include <string_view>
#include <vector>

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
  std::vector<std::string_view> operands;
};

// One pass of the option reader over the line; its own words on standard
// error only when `telling`. It names the program as the usage does, not as
// it was started, so that its words are alike wherever it lies.
Seen scan(std::span<const char* const> arguments, bool telling) {
  std::vector<char*> line{const_cast<char*>("tarvolt")};  // NOLINT: read, never written
  for (const char* argument : arguments.subspan(arguments.empty() ? 0 : 1)) {
    line.push_back(const_cast<char*>(argument));  // NOLINT: the reader only reorders them
  }
  line.push_back(nullptr);
  const int count = static_cast<int>(line.size() - 1);
  Seen seen;
  opterr = telling ? 1 : 0;
  optind = 0;  // starts the reader afresh, on every host's libc
  for (;;) {
    const int found = getopt_long(count, line.data(), "hn", long_options.data(), nullptr);
    if (found == -1) break;
    if (found == Option::dry_run) seen.dry_run = true;
    if (found == Option::show) seen.show = true;
    if (found == '?') seen.misspelt = true;
    if (seen.answer == Request::run && found == Option::help) seen.answer = Request::help;
    if (seen.answer == Request::run && found == Option::version) seen.answer = Request::version;
  }
  for (int at = optind; at < count; ++at)
    seen.operands.emplace_back(line[static_cast<std::size_t>(at)]);
  return seen;
}

}  // namespace

CommandLine read_command_line(std::span<const char* const> arguments) {
  const Seen seen = scan(arguments, false);
  if (seen.answer != Request::run) return {seen.answer, ""};
  CommandLine read;
  if (seen.misspelt) scan(arguments, true);
  for (const std::string_view operand : seen.operands) {
    read.refusal += "tarvolt: extra operand '" + std::string(operand) + "'\n";
  }
  if (seen.show && !seen.dry_run && !seen.misspelt) {
    read.refusal += "tarvolt: --show needs --dry-run (-n)\n";
  }
  if (seen.misspelt || !read.refusal.empty()) {
    read.request = Request::refused;
    read.refusal += "Try 'tarvolt --help' for more information.\n";
    return read;
  }
  read.request = !seen.dry_run ? Request::run
                 : seen.show   ? Request::shown_dry_run
                               : Request::dry_run;
  return read;
}

}  // namespace tarvolt
