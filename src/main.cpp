/*
 * Reads the command line, lets answer_front_door act on it first, then gives start_up either the
 * real host or a dry-run host wrapped around it.
 */
#include <span>

#include "platform/dry_run_host.h"
#include "platform/make_host.h"
#include "runlife/command_line.h"
#include "runlife/front_door.h"
#include "runlife/start_up.h"

int main(int argc, char* argv[]) {
  using tarvolt::Request;
  using Show = tarvolt::platform::DryRunHost::Show;
  tarvolt::platform::Host& host = tarvolt::platform::make_host();
  const tarvolt::CommandLine line =
      tarvolt::read_command_line(std::span(argv, static_cast<std::size_t>(argc)));
  tarvolt::answer_front_door(host, line);
  // This call must not return: a real run would otherwise go on into the dry run below.
  if (line.request == Request::run) tarvolt::start_up(host);
  // Alive to the end of the process, as the host it stands before.
  static tarvolt::platform::DryRunHost dry_run(
      host, line.request == Request::shown_dry_run ? Show::yes : Show::no);
  tarvolt::start_up(dry_run);
}
