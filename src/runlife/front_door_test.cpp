#include "runlife/front_door.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/dry_run_host.h"
#include "platform/testing/memory_host.h"

namespace tarvolt {
namespace {

// Windows ends the lines of its texts with CR LF, every other host with LF.
#ifdef _WIN32
constexpr bool host_ends_lines_with_crlf = true;
#else
constexpr bool host_ends_lines_with_crlf = false;
#endif

struct Answered {
  std::optional<int> exit_code;
  std::string output;
  std::string error_output;
  bool untouched;
};

Answered answered(const CommandLine& line, std::optional<std::string> output_words = {}) {
  platform::MemoryHost host;
  host.add_file(R"(C:\SP\CFG\GREETING.SP)", "@Welkom\r\n");
  host.output_words = std::move(output_words);
  Answered seen;
  try {
    answer_front_door(host, line);
  } catch (const platform::ProcessExit& exit) {
    seen.exit_code = exit.code;
  }
  EXPECT_TRUE(host.signal_handlers_installed || !seen.exit_code);
  seen.output = host.output;
  seen.error_output = host.error_output;
  seen.untouched =
      host.file(R"(C:\SP\CFG\GREETING.SP)") == "@Welkom\r\n" && host.open_file_count() == 0;
  return seen;
}

// The answer ends the process through the host, as a run does: the Windows
// host puts the console's output mode back there. An answer that could not
// be written ends in 1 with a line that says so, as it is all the answer makes.
TEST(FrontDoor, AnswersTouchNoFileAndSayWhenTheyCouldNotBeWritten) {
  struct Case {
    Request request;
    std::string refusal;
    std::optional<std::string> output_words;
    int exit_code;
    std::string output;
    std::string error_output;
  };
  const std::string refusal =
      "tarvolt: extra operand 'x'\nTry 'tarvolt --help' for more information.\n";
  const std::string full = "tarvolt: standard output: No space left on device\n";
  const std::vector<Case> cases{
      {Request::help, "", std::nullopt, 0, usage_text(), ""},
      {Request::version, "", std::nullopt, 0, version_text(), ""},
      {Request::help, "", "No space left on device", 1, usage_text(), full},
      {Request::version, "", "Broken pipe", 1, version_text(),
       "tarvolt: standard output: Broken pipe\n"},
      {Request::refused, refusal, std::nullopt, 2, "", refusal},
  };
  for (const Case& c : cases) {
    const Answered seen = answered({c.request, c.refusal}, c.output_words);
    EXPECT_EQ(seen.exit_code, c.exit_code) << c.error_output;
    EXPECT_EQ(seen.output, c.output);
    EXPECT_EQ(seen.error_output, c.error_output);
    EXPECT_TRUE(seen.untouched);
  }
  for (const Request run : {Request::run, Request::dry_run, Request::shown_dry_run}) {
    const Answered seen = answered({run, ""});  // must come back: a ProcessExit fails the test
    EXPECT_EQ(seen.exit_code, std::nullopt);
    EXPECT_EQ(seen.output, "");
  }
}

TEST(FrontDoor, TheVersionHasTheCopyrightAndTheLicence) {
  const std::string expected =
      "tarvolt 1.0.0\n"
      "Copyright (C) 2027 The tarvolt developers\n"
      "License MIT: <https://opensource.org/license/mit>.\n"
      "This is free software: you are free to change and redistribute it.\n"
      "There is NO WARRANTY, to the extent permitted by law.\n";
  std::string in_host_form;
  for (const char byte : expected) {
    if (byte == '\n' && host_ends_lines_with_crlf) in_host_form += '\r';
    in_host_form += byte;
  }
  EXPECT_EQ(version_text(), in_host_form);
}

// Every line of the help ends alike, as the host ends lines.
TEST(FrontDoor, TheHelpEndsEveryLineAsTheHostDoes) {
  const std::string usage = usage_text();
  const bool crlf = host_ends_lines_with_crlf;
  for (std::size_t at = usage.find('\n'); at != std::string::npos; at = usage.find('\n', at + 1)) {
    EXPECT_EQ(at != 0 && usage[at - 1] == '\r', crlf) << usage.substr(0, at);
  }
}

TEST(FrontDoor, TheUsageNamesBothFilesEveryOptionAndEveryExitCode) {
  for (const std::string_view words :
       {R"(C:\SP\CFG\GREETING.SP)", R"(C:\SP\RUN\NAME.DAT)", "TARVOLT_DRIVE_X", "  0 ", "  1 ",
        "  2 ", "  255 ", "TARVOLT.TXT", "  -n, --dry-run ", "      --show ", "  -h, --help ",
        "      --version ", "unix2dos"}) {
    EXPECT_NE(usage_text().find(words), std::string::npos) << words;
  }
  EXPECT_EQ(usage_text().find("\"A dry run\""), std::string::npos);
}

// The lines that a shown dry run puts around the content are the ones the usage gives.
TEST(FrontDoor, TheUsageShowsTheLinesAroundTheContentOfAShownDryRun) {
  platform::MemoryHost memory;
  memory.add_file(R"(C:\SP\CFG\GREETING.SP)", "@Welkom\r\n");
  platform::DryRunHost dry_run(memory, platform::DryRunHost::Show::yes);
  const platform::Outcome<platform::FileHandle> opened =
      dry_run.open_write(R"(C:\SP\CFG\GREETING.SP)");
  ASSERT_TRUE(opened.ok());
  const std::string start = memory.output;
  ASSERT_EQ(dry_run.close(opened.value), platform::Failure::none);
  const std::string end = memory.output.substr(start.size());
  const std::string usage = usage_text();
  for (std::string marker : {start, end}) {
    ASSERT_TRUE(marker.ends_with("\r\n")) << marker;
    marker.resize(marker.size() - 2);
    EXPECT_NE(usage.find("  " + marker), std::string::npos) << marker;
  }
}

}  // namespace
}  // namespace tarvolt
