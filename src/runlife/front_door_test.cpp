#include "runlife/front_door.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

#include "platform/testing/memory_host.h"

namespace tarvolt {
namespace {

TEST(FrontDoor, OnlyAFirstArgumentOfHelpOrVersionIsARequest) {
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
      {{"word", "--help"}, Request::run},
      {{"--HELP"}, Request::run},
      {{"--helper"}, Request::run},
      {{"-"}, Request::run},
      {{""}, Request::run},
  };
  for (const Case& c : cases) {
    const std::string shown = c.arguments.empty() ? "(none)" : c.arguments.front();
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
  platform::MemoryHost host;
  answer_front_door(host, Request::run);  // must come back: a ProcessExit fails the test
  EXPECT_EQ(host.output, "");
}

TEST(FrontDoor, TheUsageNamesBothFilesTheDrivesAndEveryExitCode) {
  for (const std::string_view words :
       {R"(C:\SP\CFG\GREETING.SP)", R"(C:\SP\RUN\NAME.DAT)", "TARVOLT_DRIVE_X", "  0 ", "  1 ",
        "  255 ", "TARVOLT.TXT"}) {
    EXPECT_NE(usage_text().find(words), std::string_view::npos) << words;
  }
}

// The words of the usage line, without the brackets and bars between them.
std::vector<std::string_view> usage_line_words() {
  const std::string_view usage = usage_text();
  std::string_view line = usage.substr(0, usage.find('\n'));
  std::vector<std::string_view> words;
  while (!line.empty()) {
    const std::size_t end = std::min(line.find_first_of(" []|"), line.size());
    if (end != 0) words.push_back(line.substr(0, end));
    line.remove_prefix(std::min(end + 1, line.size()));
  }
  return words;
}

// Each argument that request_of takes as a request is named on the usage line.
TEST(FrontDoor, TheUsageLineNamesEveryRequest) {
  const std::vector<std::string_view> words = usage_line_words();
  for (const char* const argument : {"-h", "--help", "--version"}) {
    ASSERT_NE(request_of(std::span(&argument, 1)), Request::run) << argument;
    EXPECT_TRUE(std::find(words.begin(), words.end(), argument) != words.end())
        << argument << " is not on the usage line";
  }
}

}  // namespace
}  // namespace tarvolt
