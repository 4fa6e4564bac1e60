#include "runlife/command_line.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace tarvolt {
namespace {

std::string shown(const std::vector<const char*>& arguments) {
  std::string line = "tarvolt";
  for (const char* argument : arguments) line += std::string(" ") + argument;
  return line;
}

// The words as main() has them: its own, for the reader to reorder.
CommandLine read(const std::vector<const char*>& arguments) {
  std::vector<std::string> words{"./build/tarvolt"};
  words.insert(words.end(), arguments.begin(), arguments.end());
  std::vector<char*> line;
  line.reserve(words.size() + 1);
  for (std::string& word : words) line.push_back(word.data());
  line.push_back(nullptr);
  return read_command_line(std::span(line.data(), line.size() - 1));
}

// Options in any order, combined, abbreviated, and "--" ending them; --help
// and --version before anything else, even a misspelt option.
TEST(CommandLine, ReadsTheOptionsTheGnuWay) {
  struct Case {
    std::vector<const char*> arguments;
    Request request;
  };
  const Case cases[] = {
      {{}, Request::run},
      {{"--"}, Request::run},
      {{"-n"}, Request::dry_run},
      {{"--dry-run"}, Request::dry_run},
      {{"--dry"}, Request::dry_run},
      {{"-n", "-n"}, Request::dry_run},
      {{"-n", "--show"}, Request::shown_dry_run},
      {{"--show", "-n"}, Request::shown_dry_run},
      {{"--sh", "--d"}, Request::shown_dry_run},
      {{"-n", "--show", "--"}, Request::shown_dry_run},
      {{"-h"}, Request::help},
      {{"--help"}, Request::help},
      {{"--he"}, Request::help},
      {{"-nh"}, Request::help},
      {{"-hn"}, Request::help},
      {{"-n", "-h"}, Request::help},
      {{"--show", "--help"}, Request::help},
      {{"--version"}, Request::version},
      {{"--v"}, Request::version},
      {{"-n", "--version", "--help"}, Request::version},
      {{"--help", "--version"}, Request::help},
      {{"--dry-rn", "--help"}, Request::help},
      {{"word", "--version"}, Request::version},
  };
  for (const Case& c : cases) {
    const CommandLine line = read(c.arguments);
    EXPECT_EQ(line.request, c.request) << shown(c.arguments);
    EXPECT_EQ(line.refusal, "") << shown(c.arguments);
  }
}

// The option reader words a misspelt option itself; the program adds its
// own line for what the reader takes as well formed, and always the hint.
TEST(CommandLine, RefusesEveryOtherLineWithItsReason) {
  const std::string hint = "Try 'tarvolt --help' for more information.\n";
  struct Case {
    std::vector<const char*> arguments;
    std::string own_words;
  };
  const Case cases[] = {
      {{"--dry-rn"}, ""},
      {{"-N"}, ""},
      {{"-s"}, ""},
      {{"--dry-run=yes"}, ""},
      {{"--show=no", "-n"}, ""},
      {{"---dry-run"}, ""},
      {{"-nx"}, ""},
      {{"foo", "-n"}, "tarvolt: extra operand 'foo'\n"},
      {{"/srv/other"}, "tarvolt: extra operand '/srv/other'\n"},
      {{"-"}, "tarvolt: extra operand '-'\n"},
      {{""}, "tarvolt: extra operand ''\n"},
      {{"-n", "--", "-h"}, "tarvolt: extra operand '-h'\n"},
      {{"--show"}, "tarvolt: --show needs --dry-run (-n)\n"},
      {{"--show", "x"}, "tarvolt: extra operand 'x'\ntarvolt: --show needs --dry-run (-n)\n"},
  };
  for (const Case& c : cases) {
    const CommandLine line = read(c.arguments);
    EXPECT_EQ(line.request, Request::refused) << shown(c.arguments);
    EXPECT_EQ(line.refusal, c.own_words + hint) << shown(c.arguments);
  }
}

// The reader starts afresh on every line, as a test reads many in one process.
TEST(CommandLine, EachLineIsReadOnItsOwn) {
  EXPECT_EQ(read({"-n", "foo"}).request, Request::refused);
  EXPECT_EQ(read({"-n"}).request, Request::dry_run);
  EXPECT_EQ(read({"--bogus"}).request, Request::refused);
  EXPECT_EQ(read({}).request, Request::run);
}

}  // namespace
}  // namespace tarvolt
