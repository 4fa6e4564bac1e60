/*
 * Answers a command line that asks for no run: it writes the help, the version or a ready-made
 * refusal through the host and ends the process. Requests for a run, dry or not, pass straight
 * through to the caller. The help and version texts are put together with bare LF and get the
 * host's line ends in one last step. Signal handlers are installed before the first write, and the
 * exit code of a help or version answer is settled only after its write.
 */
#include "runlife/front_door.h"

#include <cstdlib>
#include <string_view>

#include "platform/host_texts.h"
#include "runlife/process_end.h"

namespace tarvolt {

namespace {

// The two "===" lines must match what DryRunHost prints around the content, each indented here by
// two spaces; a test looks them up in the finished help.
constexpr std::string_view usage_head =
    "Usage: tarvolt [OPTION]...\n"
    "Refreshes the connect text of the host system. Reads the greeting file\n"
    "C:\\SP\\CFG\\GREETING.SP item by item, keeps the items that begin with \"@\",\n"
    "prints a short report, reads at most ten caller names from\n"
    "C:\\SP\\RUN\\NAME.DAT, and rewrites the greeting file as each kept item\n"
    "followed by all names. The name list is only read.\n"
    "\n"
    "  -n, --dry-run  do the whole run, print what it prints and end with its\n"
    "                 exit code, but write nothing\n"
    "      --show     with -n: print the new greeting file after the report\n"
    "  -h, --help     print this help and exit\n"
    "      --version  print the version and exit\n"
    "\n"
    "A dry run changes no file: the greeting file, its directory and the name\n"
    "list stay as they are, and no temporary file is made. The greeting file is\n"
    "opened for writing only to see that it could be, so the run ends in the\n"
    "failure notice where a real one would, but for what only writing meets (a\n"
    "full disk). With --show the new content follows the report on lines of\n"
    "its own, between a first and a last line:\n"
    "  === begin of the new C:\\SP\\CFG\\GREETING.SP (not written) ===\n"
    "  === end of the new content ===\n"
    "Each ends in CR LF; the bytes between them are the file's. For example:\n"
    "  tarvolt -n          would the run succeed? (exit code 0, 1 or 255)\n"
    "  tarvolt -n --show   the report, then the greeting file it would write\n"
    "\n"
    "Only CR ends a line of either file; a lone LF is dropped, so a file saved\n"
    "with LF line ends reads as one line (convert it with unix2dos).\n"
    "\n";

// Stops in the middle of a sentence that cause_examples() goes on with, so the two must stay
// adjacent.
constexpr std::string_view usage_tail =
    "\n"
    "When a run fails, one line on standard error names the cause after the\n"
    "failure notice or the error report: the file, the line where reading\n"
    "stood, the cause, then in parentheses the byte, the file's DOS name and the\n";

// Opens with the end of the sentence that the examples interrupt. The codes are typed out by hand,
// so a change to the constants in process_end.h needs one here too.
constexpr std::string_view exit_codes =
    "each on one line (see TARVOLT.TXT). A run that completes writes nothing\n"
    "there.\n"
    "\n"
    "Exit codes:\n"
    "  0    the report was printed and the greeting file rewritten (in a dry\n"
    "       run: it would have been), even where standard output could not\n"
    "       be written, which a line on standard error then says\n"
    "  1    the failure notice was printed; the greeting file is unchanged,\n"
    "       unless it is written in place (see TARVOLT.TXT); also the help,\n"
    "       the version or a dry run that could not be written out\n"
    "  2    the command line was refused; nothing was read or written\n"
    "  255  an error report, or a start that failed\n"
    "\n";

// Expects bare LF: with a CR LF host "a\nb" becomes "a\r\nb", but a CR already in the text would
// stay and be doubled.
std::string in_host_line_ends(std::string_view text) {
  const std::string_view line_end = platform::host_texts().line_end;
  std::string converted;
  for (const char byte : text) {
    if (byte == '\n') {
      converted += line_end;
    } else {
      converted += byte;
    }
  }
  return converted;
}

// Folded to fit the help; the program writes each on one line.
std::string cause_examples() {
  const platform::HostTexts& texts = platform::host_texts();
  std::string examples = "error, and last the system's own words. For example, where drive C:\n";
  // The place and the paths before the colon are the host's, while the names in parentheses stay
  // the DOS ones on every host.
  examples += "is " + std::string(texts.drive_place) + ":\n";
  examples += "  tarvolt: " + std::string(texts.name_list) + ": the file does not exist\n";
  examples += R"(    (C:\SP\RUN\NAME.DAT; error 53, File not found): )";
  examples += std::string(texts.missing_file_words) + "\n";
  examples += "  tarvolt: " + std::string(texts.greeting_file) + ":41: blanks after the last\n";
  examples += "    line end (byte 1472; C:\\SP\\CFG\\GREETING.SP; error 62, Input past end\n";
  examples += "    of file)\n";
  return examples;
}

// The tests' host leaves exit_process by throwing ProcessExit, so neither this function nor its
// callers can be noexcept.
[[noreturn]] void end(platform::Host& host, int code) {
  // Through the host, as every end of a run: what it changed for the output
  // (the mode of a Windows console) it puts back there.
  host.exit_process(code);
  std::abort();  // exit_process does not come back
}

[[noreturn]] void answer(platform::Host& host, const std::string& text) {
  host.write_output(text);
  // Asked after the write, since a failure is known only then. With "Broken pipe" the line goes to
  // standard error and the code is 1; without a failure it is 0.
  end(host, tell_output_failure(host) ? failed_run_code : normal_end_code);
}

}  // namespace

std::string usage_text() {
  const platform::HostTexts& texts = platform::host_texts();
  // The host's pieces are joined in before the conversion, so they too must end their lines in
  // bare LF.
  return in_host_line_ends(std::string(usage_head) + std::string(texts.drives) +
                           std::string(usage_tail) + cause_examples() + std::string(exit_codes) +
                           std::string(texts.documents));
}

std::string version_text() {
  // TARVOLT_VERSION must be a string literal, as it is joined to its neighbours at compile time:
  // "1.0.0" gives the first line "tarvolt 1.0.0".
  return in_host_line_ends("tarvolt " TARVOLT_VERSION
                           "\n"
                           "Copyright (C) 2027 The tarvolt developers\n"
                           "License MIT: <https://opensource.org/license/mit>.\n"
                           "This is free software: you are free to change and redistribute it.\n"
                           "There is NO WARRANTY, to the extent permitted by law.\n");
}

void answer_front_door(platform::Host& host, const CommandLine& line) {
  if (line.request == Request::run || line.request == Request::dry_run ||
      line.request == Request::shown_dry_run) {
    return;
  }
  // A closed pipe must fail the write, not end the process unseen.
  host.install_signal_handlers();
  // No case needs a break after answer(), which does not return. Each text is complete before
  // answer() starts, so running out of memory while building it leaves nothing half written.
  switch (line.request) {
    case Request::help:
      answer(host, usage_text());
    case Request::version:
      answer(host, version_text());
    // Only Request::refused gets here, as the run requests have returned above.
    default:
      break;
  }
  // Empty when memory ran out for the refusal; the exit code 2 still tells the caller.
  host.write_error(line.refusal);
  end(host, usage_error_code);
}

}  // namespace tarvolt
