#pragma once

#include <cstdint>
#include <span>
#include <string>

namespace tarvolt {

// What a person can ask of the program on its command line. A dry run is
// the whole run with nothing written; a shown one prints what the greeting
// file would become.
enum class Request : std::uint8_t { run, help, version, dry_run, shown_dry_run, refused };

// The request of a command line read the GNU way (options in any order,
// short ones combined, long ones abbreviated, "--" ending them), with the
// program's name first. --help and --version win over everything else; any
// other word that is no option, or an option misspelt, refuses the whole
// line: the option reader has then put its own words on standard error, and
// `refusal` holds the program's, one line each. Throws std::bad_alloc.
struct CommandLine {
  Request request = Request::run;
  std::string refusal;
};
CommandLine read_command_line(std::span<const char* const> arguments);

}  // namespace tarvolt
