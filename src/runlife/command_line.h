#pragma once

#include <cstdint>
#include <span>
#include <string>

namespace tarvolt {

// What a person can ask of the program on its command line. A dry run is
// the whole run with nothing written; a shown one prints what the greeting
// file would become.
enum class Request : std::uint8_t { run, help, version, dry_run, shown_dry_run, refused };

struct CommandLine {
  Request request = Request::run;
  // For a refusal, the program's own lines on standard error; "" when
  // memory ran out for them.
  std::string refusal;
};

// The request of a command line read the GNU way (options in any order,
// short ones combined, long ones abbreviated, "--" ending them), the
// program's name first. --help and --version win over everything else; any
// word that is no option, or an option misspelt, refuses the whole line:
// the option reader has then put its own words on standard error. The
// reader may reorder the words, and the first becomes "tarvolt", the name
// its words give the program. A line that is not refused takes no memory.
CommandLine read_command_line(std::span<char*> arguments) noexcept;

}  // namespace tarvolt
