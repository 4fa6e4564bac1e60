#include "runlife/front_door.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "platform/dry_run_host.h"
#include "platform/testing/memory_host.h"

namespace tarvolt {
namespace {

// The first argument decides; only a dry run looks at a second, for --show.
TEST(FrontDoor, TheFirstArgumentDecidesAndADryRunTakesShowSecond) {
  struct Case {
    std::vector<const char*> arguments;
    Request request;
  };
  const Case cases[] = {
      {{}, Request::run},
      {{"--help"}, Request::help},
      {{"-h"}, Request::help},
      {{"--version"}, Request::version},
      {{"--help", "more"}, Request::help},
      {{"--help", "-n"}, Request::help},
      {{"word", "--help"}, Request::run},
      {{"--HELP"}, Request::run},
      {{"--helper"}, Request::run},
      {{"-"}, Request::run},
      {{""}, Request::run},
      {{"--dry-run"}, Request::dry_run},
      {{"-n"}, Request::dry_run},
      {{"--dry-run", "--show"}, Request::shown_dry_run},
      {{"-n", "--show"}, Request::shown_dry_run},
      {{"--show"}, Request::shown_dry_run},
      {{"--show", "-n"}, Request::shown_dry_run},
      {{"-n", "--help"}, Request::dry_run},
      {{"-n", "word", "--show"}, Request::dry_run},
      {{"-n", "--SHOW"}, Request::dry_run},
      {{"word", "-n"}, Request::run},
      {{"word", "--show"}, Request::run},
      {{"--dry-run=yes"}, Request::run},
      {{"-N"}, Request::run},
      {{"-ns"}, Request::run},
  };
  for (const Case& c : cases) {
    std::string shown = "(none)";
    for (const char* argument : c.arguments) shown += std::string(" ") + argument;
    EXPECT_EQ(request_of(c.arguments), c.request) << shown;
  }
}

// The answer ends the process through the host, as a run does: the Windows
// host puts the console's output mode back there.
TEST(FrontDoor, AnswersOnStandardOutputTouchesNoFileAndEndsThroughTheHost) {
  struct Case {
    Request request;
    std::string_view output;
  };
  const Case cases[] = {{Request::help, usage_text()}, {Request::version, "tarvolt 1.0.0\n"}};
  for (const Case& c : cases) {
    platform::MemoryHost host;
    host.add_file(R"(C:\SP\CFG\GREETING.SP)", "@Welkom\r\n");
    std::optional<int> exit_code;
    try {
      answer_front_door(host, c.request);
    } catch (const platform::ProcessExit& exit) {
      exit_code = exit.code;
    }
    EXPECT_EQ(exit_code, 0) << c.output.substr(0, 20);
    EXPECT_EQ(host.output, c.output);
    EXPECT_EQ(host.file(R"(C:\SP\CFG\GREETING.SP)"), "@Welkom\r\n");
    EXPECT_EQ(host.open_file_count(), 0U);
  }
  for (const Request run : {Request::run, Request::dry_run, Request::shown_dry_run}) {
    platform::MemoryHost host;
    answer_front_door(host, run);  // must come back: a ProcessExit fails the test
    EXPECT_EQ(host.output, "");
  }
}

TEST(FrontDoor, TheUsageNamesBothFilesTheDrivesAndEveryExitCode) {
  for (const std::string_view words :
       {R"(C:\SP\CFG\GREETING.SP)", R"(C:\SP\RUN\NAME.DAT)", "TARVOLT_DRIVE_X", "  0 ", "  1 ",
        "  255 ", "TARVOLT.TXT"}) {
    EXPECT_NE(usage_text().find(words), std::string_view::npos) << words;
  }
}

// The line that a shown dry run puts before the content is the one the usage gives.
TEST(FrontDoor, TheUsageShowsTheLineBeforeTheContentOfAShownDryRun) {
  platform::MemoryHost memory;
  memory.add_file(R"(C:\SP\CFG\GREETING.SP)", "@Welkom\r\n");
  platform::DryRunHost dry_run(memory, platform::DryRunHost::Show::yes);
  ASSERT_TRUE(dry_run.open_write(R"(C:\SP\CFG\GREETING.SP)").ok());
  ASSERT_TRUE(memory.output.ends_with("\r\n"));
  const std::string line = "  " + memory.output.substr(0, memory.output.size() - 2) + "\n";
  EXPECT_NE(usage_text().find(line), std::string_view::npos) << line;
}

// The words of the usage lines, up to the first empty line, without the
// brackets and bars between them.
std::vector<std::string_view> usage_line_words() {
  const std::string_view usage = usage_text();
  std::string_view line = usage.substr(0, usage.find("\n\n"));
  std::vector<std::string_view> words;
  while (!line.empty()) {
    const std::size_t end = std::min(line.find_first_of(" []|\n"), line.size());
    if (end != 0) words.push_back(line.substr(0, end));
    line.remove_prefix(std::min(end + 1, line.size()));
  }
  return words;
}

// Each argument that request_of takes as a request is named on the usage lines.
TEST(FrontDoor, TheUsageLineNamesEveryRequest) {
  const std::vector<std::string_view> words = usage_line_words();
  for (const char* const argument : {"-h", "--help", "--version", "-n", "--dry-run", "--show"}) {
    ASSERT_NE(request_of(std::span(&argument, 1)), Request::run) << argument;
    EXPECT_TRUE(std::find(words.begin(), words.end(), argument) != words.end())
        << argument << " is not on the usage lines";
  }
}

}  // namespace
}  // namespace tarvolt
