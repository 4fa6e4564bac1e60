/*
 * Sorts the command line into a request and deals with those that need no run. request_of only
 * reads the arguments; answer_front_door then either writes its text and ends the process through
 * the host, or comes back so that its caller can go on with the run. Which kind of run is wanted
 * is not acted on here: the caller has to look at the request itself.
 */
#include "runlife/front_door.h"

#include <cstdlib>

#include "runlife/process_end.h"

namespace tarvolt {

namespace {

// The tests read this text too: each option must stand on the lines before the first empty one,
// and the line starting with "---" must match what the dry-run host prints, so a change there has
// to be made here as well.
constexpr std::string_view usage =
    "Usage: tarvolt [-n | --dry-run] [--show]\n"
    "       tarvolt [-h | --help | --version]\n"
    "\n"
    "  -n, --dry-run  do the whole run, print what it prints and end with its\n"
    "                 exit code, but write nothing (see \"A dry run\" below)\n"
    "  --show         after -n, or alone: a dry run that also prints the new\n"
    "                 greeting file after the report\n"
    "  -h, --help     print this text and exit with 0\n"
    "  --version      print the version and exit with 0\n"
    "\n"
    "Refreshes the connect text of the host system. Reads the greeting file\n"
    "C:\\SP\\CFG\\GREETING.SP item by item, keeps the items that begin with \"@\",\n"
    "prints a short report, reads at most ten caller names from\n"
    "C:\\SP\\RUN\\NAME.DAT, and rewrites the greeting file as each kept item\n"
    "followed by all names. The name list is only read. Any other command line\n"
    "is ignored.\n"
    "\n"
    "A dry run changes no file: the greeting file, its directory and the name\n"
    "file stay as they are, and no temporary file is made. The greeting file\n"
    "is opened for writing only to see that it could be, and closed again, so\n"
    "the run ends in the failure notice where a real one would, but for what\n"
    "only writing meets (a full disk). With --show the new content follows the\n"
    "report as a section of its own: the line\n"
    "  --- C:\\SP\\CFG\\GREETING.SP (new content, not written)\n"
    "and then the file's bytes, to the end of the output. For example:\n"
    "  tarvolt -n          would the run succeed? (exit code 0 or 1)\n"
    "  tarvolt -n --show   the report, then the greeting file it would write\n"
    "\n"
    "Drives: drive X: is the directory named by TARVOLT_DRIVE_X. Where that is\n"
    "not set, drive C: is the working directory on Linux, and a drive is the\n"
    "system's own on Windows. Names are found without regard to the case of\n"
    "letters.\n"
    "\n"
    "When a run fails, one line on standard error names the cause after the\n"
    "failure notice or the error report: the file, where reading stood, the\n"
    "cause, the error and the system's own words (see TARVOLT.TXT). For example:\n"
    "  tarvolt: C:\\SP\\CFG\\GREETING.SP (/srv/sp/cfg/greeting.sp): the file does\n"
    "    not exist (error 53, File not found): No such file or directory\n"
    "  tarvolt: C:\\SP\\CFG\\GREETING.SP (/srv/sp/cfg/greeting.sp), line 41, byte\n"
    "    1,472: blanks after the last line end (error 62, Input past end of file)\n"
    "  tarvolt: C:\\SP\\CFG\\GREETING.SP (/srv/sp/cfg/greeting.sp), line 20,311,\n"
    "    byte 1,234,567: an item longer than 32,766 bytes (error 5, Illegal\n"
    "    function call)\n"
    "each on one line, shown here folded. A run that completes writes nothing\n"
    "there.\n"
    "\n"
    "Exit codes:\n"
    "  0    the report was printed and the greeting file rewritten (in a dry\n"
    "       run: it would have been)\n"
    "  1    the failure notice was printed; the greeting file is unchanged,\n"
    "       unless it is written in place (see TARVOLT.TXT)\n"
    "  255  an error report, or a start that failed\n"
    "\n"
    "Operator's notes (TARVOLT.TXT) and the manual page (man tarvolt):\n"
    "  /usr/share/doc/tarvolt/TARVOLT.TXT        from the Debian package\n"
    "  /usr/local/share/doc/tarvolt/TARVOLT.TXT  after make install\n"
    "  TARVOLT.TXT beside tarvolt.exe            on Windows\n";

// TARVOLT_VERSION has to be a string literal, as it is joined to its neighbours at compile time.
constexpr std::string_view version = "tarvolt " TARVOLT_VERSION "\n";

// The whole word has to match, letter case included: "-N", "-ns" and "--dry-run=yes" are not taken
// and lead to a real run.
bool asks_dry_run(std::string_view argument) {
  return argument == "--dry-run" || argument == "-n";
}

}  // namespace

Request request_of(std::span<const char* const> arguments) {
  // front() may not be called on an empty span, nor a string_view be built from a null pointer, so
  // both are ruled out first.
  if (arguments.empty() || arguments.front() == nullptr) return Request::run;
  const std::string_view first = arguments.front();
  if (first == "--help" || first == "-h") return Request::help;
  if (first == "--version") return Request::version;
  // The size is tested before the second element is touched. Later arguments are not looked at, so
  // "-n word --show" is a plain dry run.
  const std::string_view second =
      arguments.size() > 1 && arguments[1] != nullptr ? arguments[1] : "";
  if (asks_dry_run(first)) return second == "--show" ? Request::shown_dry_run : Request::dry_run;
  // Whatever comes second makes no difference here: "--show -n" gives the same as "-n --show".
  if (first == "--show") return Request::shown_dry_run;
  return Request::run;
}

void answer_front_door(platform::Host& host, Request request) {
  // Cases that break go on to the exit below; those that return leave the process running. A new
  // kind of request without a case here would end the process with 0 and print nothing.
  switch (request) {
    case Request::help:
      host.write_output(usage);
      break;
    case Request::version:
      host.write_output(version);
      break;
    case Request::run:
    case Request::dry_run:
    case Request::shown_dry_run:
      return;
  }
  // Through the host, as every end of a run: what it changed for the output
  // (the mode of a Windows console) it puts back there.
  host.exit_process(normal_end_code);
  std::abort();  // exit_process does not come back
}

std::string_view usage_text() {
  return usage;
}

}  // namespace tarvolt
