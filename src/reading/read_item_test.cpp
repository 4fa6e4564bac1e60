#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "channels/testing/channels_fixture.h"
#include "errors/error_codes.h"
#include "reading/item_reader.h"

namespace tarvolt {
namespace {

using namespace std::string_literals;

// "end" stands for at_end giving -1 with read_item then raising 62; any
// other raised error shows as "error N".
struct ReadCase {
  const char* name;
  std::string bytes;
  std::vector<std::string> results;
  std::size_t store_limit = TextStore::largest_size;
};

std::string error_result(ErrorCode code) {
  return "error " + std::to_string(code);
}

// Long runs of one byte show as "1000*x", to keep failures readable.
std::string shown(const Text& item) {
  if (item.size() < 16 || item.find_first_not_of(item.front()) != Text::npos) return item;
  return std::to_string(item.size()) + "*" + item.front();
}

// How the channel reads its file: in blocks of 512 bytes, as pipes and
// devices are read, or in the read window, as regular files are.
enum class Reading : std::uint8_t { blocks, window };

// Asks at_end before every read_item, so that its answers are checked against
// what read_item does, and reads on after errors to show where they leave the
// channel.
std::vector<std::string> read_all(const std::string& bytes, std::size_t store_limit,
                                  Reading reading) {
  ChannelsFixture fixture(store_limit);
  if (reading == Reading::window) fixture.channels.read_ahead();
  fixture.memory.add_file("C:\\IN.TXT", bytes);
  fixture.channels.open_input("in.txt", 1);
  std::vector<std::string> results;
  while (results.size() < 20) {
    const bool at_end = fixture.channels.at_end(1) == truth_true;
    Text item;
    const ErrorCode error = raised_by([&] { item = fixture.channels.read_item(1); });
    if (at_end) {
      results.push_back(error == error::input_past_end ? "end" : "at end, yet " + shown(item));
      break;
    }
    results.push_back(error == 0 ? shown(item) : error_result(error));
  }
  return results;
}

const std::string longest_item(max_item_length, 'a');

const std::vector<ReadCase> read_cases = {
    {"empty file", "", {"end"}},
    {"last line without line end", "abc", {"abc", "end"}},
    {"CR alone", "abc\rdef\r", {"abc", "def", "end"}},
    {"CR LF is one line end", "abc\r\ndef\r\n", {"abc", "def", "end"}},
    {"LF alone joins lines", "ab\ncd\nef", {"abcdef", "end"}},
    {"LF joins up to the next CR", "ab\ncd\r\nef", {"abcd", "ef", "end"}},
    {"LF CR joins lines", "abc\n\rdef\n\r", {"abcdef", "end"}},
    {"a second CR after LF CR ends", "a\n\r\rb", {"a", "b", "end"}},
    {"a CR after LF and NUL ends", "a\n\0\rb"s, {"a", "b", "end"}},
    {"empty line", "\r\nabc\r\n", {"", "abc", "end"}},
    {"extra LF after the last CR LF", "abc\r\n\n", {"abc", "", "end"}},
    {"CR then a byte other than LF", "a\rb\r\r\nc", {"a", "b", "", "c", "end"}},
    {"blanks and tabs around", "  \tabc \t  \r\n", {"abc \t", "end"}},
    {"blanks only", "   \r\nx", {"", "x", "end"}},
    {"commas", "a,b , c\r\n", {"a", "b", "c", "end"}},
    {"comma at the end of a line", "a,\r\nb", {"a", "", "b", "end"}},
    {"comma at the end of the file", "a,", {"a", "end"}},
    {"comma first", ",a", {"", "a", "end"}},
    {"quoted with comma and blanks", "\"a, b \" , c\r\n", {"a, b ", "c", "end"}},
    {"quoted with line ends inside", "\"a\r\nb\"\r\nc", {"a\r\nb", "c", "end"}},
    {"quoted without closing quote", "\"abc\r\ndef", {"abc\r\ndef", "end"}},
    {"after the closing quote", "\"ab\"cd,ef\r\n", {"ab", "cd", "ef", "end"}},
    {"blanks after the closing quote", "\"ab\"  \r\nx", {"ab", "x", "end"}},
    {"empty quotes", "\"\",x", {"", "x", "end"}},
    {"quote after a tab", "\t\"ab\" cd\r\n", {"ab", "end"}},
    {"quote inside a plain item", "ab\"cd\"\r\n", {"ab\"cd\"", "end"}},
    {"0x1A in the middle",
     "abc\x1A"
     "def\r\n",
     {"abc", "end"}},
    {"0x1A after a comma",
     "ab,c\x1A"
     "d",
     {"ab", "c", "end"}},
    {"0x1A at the end", "abc\r\n\x1A", {"abc", "end"}},
    {"0x1A after a CR", "a\r\x1A", {"a", "end"}},
    {"0x1A inside quotes",
     "\"ab\x1A"
     "cd\"",
     {"ab", "end"}},
    {"blanks after the last line end", "abc\r\n   ", {"abc", error_result(62), "end"}},
    {"NULs dropped", "a\0b\0\r\n\"c\0d\""s, {"ab", "cd", "end"}},
    {"other control bytes kept", "a\x01\x7F\xFF\t\r\n", {"a\x01\x7F\xFF\t", "end"}},
    {"line of 1,000 bytes", std::string(1000, 'x') + "\r\n", {"1000*x", "end"}},
    {"exactly one block", std::string(510, 'x') + "\r\n", {"510*x", "end"}},
    // Bytes with a meaning on either side of the 512-byte block edge.
    {"CR LF split by a block edge", std::string(511, 'x') + "\r\nb", {"511*x", "b", "end"}},
    {"LF CR split by a block edge", std::string(511, 'x') + "\n\rx\r\n", {"512*x", "end"}},
    {"comma first in a block", std::string(512, 'x') + ",b", {"512*x", "b", "end"}},
    {"NUL last in a block", std::string(511, 'x') + "\0x\r\n"s, {"512*x", "end"}},
    {"0x1A last in a block", std::string(511, 'x') + "\x1A" + "b", {"511*x", "end"}},
    {"0x1A first in a block", std::string(512, 'x') + "\x1A" + "b", {"512*x", "end"}},
    {"quoted across a block edge", "\"" + std::string(600, 'x') + "\",b", {"600*x", "b", "end"}},
    {"closing quote last in a block",
     "\"" + std::string(510, 'x') + "\"\r\nb",
     {"510*x", "b", "end"}},
    {"blanks after the quote to the block edge",
     "\"" + std::string(505, 'x') + "\"     ,b",
     {"505*x", "b", "end"}},
    {"blanks before an item to the block edge",
     "a," + std::string(510, ' ') + "b\r\n",
     {"a", "b", "end"}},
    {"trailing blanks to the block edge",
     std::string(500, 'x') + std::string(12, ' ') + "\r\nb",
     {"500*x", "b", "end"}},
    // Bytes with a meaning on either side of the edge of a read window.
    {"CR LF split by a window edge",
     "a," + std::string(65532, ' ') + "b\r\nc",
     {"a", "b", "c", "end"}},
    {"comma at a window edge", "a\r\n" + std::string(65532, ' ') + ",b", {"a", "", "b", "end"}},
    {"item ending at a window edge",
     std::string(32760, 'x') + "," + std::string(32772, ' ') + "abc\r\nd",
     {"32760*x", "abc", "d", "end"}},
    {"longest item", longest_item + "\r\n", {"32766*a", "end"}},
    {"longest quoted item", "\"" + longest_item.substr(1), {"32765*a", "end"}},
    // The bytes consumed before an error are lost; reading goes on after them.
    {"one byte too many", longest_item + "a\r\nxyz", {error_result(5), "", "xyz", "end"}},
    {"one byte too many quoted", "\"" + longest_item + ",x", {error_result(5), "", "x", "end"}},
    // The window holds all of a line longer than an item: collecting stops at
    // the byte after the longest item, and goes on from there.
    {"a line longer than an item",
     std::string(40000, 'a') + "\r\nxyz",
     {error_result(5), "7233*a", "xyz", "end"}},
    // 94 bytes fit a store of 100 (94 + 6); the 95th does not.
    {"store runs out",
     std::string(150, 'a') + "\r\nxyz",
     {error_result(14), "55*a", "xyz", "end"},
     100},
    {"store runs out in quotes",
     "\"" + std::string(150, 'a') + "\r\nxyz",
     {error_result(14), "56*a", "xyz", "end"},
     100},
};

TEST(ReadItem, HandsOutTheItemsOfAFile) {
  for (const Reading reading : {Reading::blocks, Reading::window}) {
    for (const ReadCase& c : read_cases) {
      SCOPED_TRACE(std::string(c.name) + (reading == Reading::window ? ", in a window" : ""));
      EXPECT_EQ(read_all(c.bytes, c.store_limit, reading), c.results);
    }
  }
}

TEST(ReadItem, CleaningTheCollectedBytes) {
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"", ""},           {" \t \t", ""},       {"\t a b \t ", "a b \t"},
      {"\"ab", "ab"},     {R"( "a"b" )", "a"},  {"\"\"", ""},
      {"\" a \"", " a "}, {"a\"b\"", "a\"b\""},
  };
  for (const auto& [collected, item] : cases) {
    EXPECT_EQ(clean_item(collected), item) << "collected: " << collected;
  }
}

TEST(ReadItem, AtEndCanBeAskedAgainAndCostsNoReadWhileBytesAreBuffered) {
  ChannelsFixture fixture;
  fixture.memory.add_file("C:\\IN.TXT", "a,b");
  fixture.channels.open_input("in.txt", 1);
  EXPECT_EQ(fixture.file_calls(), std::vector<std::string>{"open_read"});
  for (int i = 0; i < 3; ++i) EXPECT_EQ(fixture.channels.at_end(1), truth_false);
  EXPECT_EQ(fixture.channels.read_item(1), "a");
  EXPECT_EQ(fixture.channels.at_end(1), truth_false);
  EXPECT_EQ(fixture.file_calls(), (std::vector<std::string>{"open_read", "read 512"}));
  // The end of "b" is the end of the file, which takes a second read.
  EXPECT_EQ(fixture.channels.read_item(1), "b");
  for (int i = 0; i < 3; ++i) EXPECT_EQ(fixture.channels.at_end(1), truth_true);
  EXPECT_EQ(raised_by([&] { fixture.channels.read_item(1); }), error::input_past_end);
  // Once the end has been met, the file is not asked again.
  EXPECT_EQ(fixture.file_calls(), (std::vector<std::string>{"open_read", "read 512", "read 512"}));
}

TEST(ReadItem, ReadsTheFileInBlocksOf512) {
  ChannelsFixture fixture;
  fixture.memory.add_file("C:\\IN.TXT", std::string(1300, 'x'));
  fixture.channels.open_input("in.txt", 1);
  EXPECT_EQ(fixture.channels.read_item(1), std::string(1300, 'x'));
  EXPECT_EQ(fixture.file_calls(), (std::vector<std::string>{"open_read", "read 512", "read 512",
                                                            "read 512", "read 512"}));
}

// A file that may be read ahead is read a window at a time, by the one
// channel that has the window; any other input channel, and a file that
// may not be read ahead, in blocks of 512 bytes.
TEST(ReadItem, ReadsRegularFilesInTheWindowAndOthersInBlocks) {
  ChannelsFixture fixture;
  fixture.channels.read_ahead();
  const std::string window = std::to_string(read_window_size);
  fixture.memory.add_file("C:\\A.TXT", std::string(read_window_size + 10, 'a'));
  fixture.memory.add_file("C:\\B.TXT", "b");
  fixture.channels.open_input("a.txt", 1);
  fixture.channels.open_input("b.txt", 2);
  EXPECT_EQ(raised_by([&] { fixture.channels.read_item(1); }), error::illegal_function_call);
  EXPECT_EQ(fixture.channels.read_item(2), "b");
  EXPECT_EQ(fixture.file_calls(),
            (std::vector<std::string>{"open_read", "open_read", "read " + window, "read 512",
                                      "read 512"}));
  // Once channel 1 is closed, the window serves the next opening.
  fixture.channels.close_channel(1);
  fixture.channels.close_channel(2);
  fixture.host.clear_log();
  fixture.channels.open_input("b.txt", 2);
  EXPECT_EQ(fixture.channels.read_item(2), "b");
  fixture.channels.close_channel(2);
  fixture.memory.files_read_ahead = false;
  fixture.channels.open_input("b.txt", 3);
  EXPECT_EQ(fixture.channels.read_item(3), "b");
  EXPECT_EQ(fixture.file_calls(),
            (std::vector<std::string>{"open_read", "read " + window, "read " + window, "close",
                                      "open_read", "read 512", "read 512"}));
}

// A read fault in the second window comes with the first item that needs a
// byte of it; every item before it has been handed out.
TEST(ReadItem, AReadFaultPastTheFirstWindowComesWithTheItemThatNeedsIt) {
  ChannelsFixture fixture;
  fixture.channels.read_ahead();
  std::string bytes;
  while (bytes.size() < read_window_size + 100) bytes += "a\r\n";
  fixture.memory.add_file("C:\\IN.TXT", bytes);
  fixture.channels.open_input("in.txt", 1);
  fixture.host.fail(platform::Call::read, platform::Failure::device_fault, 2);
  std::size_t items = 0;
  ErrorCode error = 0;
  while (error == 0 && fixture.channels.at_end(1) == truth_false) {
    error = raised_by([&] { EXPECT_EQ(fixture.channels.read_item(1), "a"); });
    if (error == 0) ++items;
  }
  EXPECT_EQ(error, error::device_io_error);
  EXPECT_EQ(items, read_window_size / 3);  // the last "a" of the window needs its CR
  EXPECT_TRUE(fixture.channels.is_open(1));
}

// Where skipping in whole blocks stops: before the item that holds the first
// byte it cannot tell plainly, after every item before it; the last item
// passed comes as read_item() gives it, and the next read_item() gives the
// item it stopped before. Lines before and after put that byte in the middle
// of a block, with blocks to spare behind it.
TEST(ReadItem, SkippingStopsBeforeTheItemItCannotTell) {
  struct Case {
    const char* name;
    std::string bytes;  // after 30 lines "de Vries"
    std::size_t passed;
    Text last;
    Text next;
  };
  const Case cases[] = {
      {"an item with the mark", "@Welkom\r\n", 30, "de Vries", "@Welkom"},
      {"the mark after blanks and a tab", "  \t@Welkom\r\n", 30, "de Vries", "@Welkom"},
      {"the mark inside quotes", "\"@Welkom\"\r\n", 30, "de Vries", "@Welkom"},
      {"a lone LF", "ab\ncd\r\n", 30, "de Vries", "abcd"},
      {"LF CR", "ab\n\rcd\r\n", 30, "de Vries", "abcd"},
      {"0x1A", "ab\x1A, cd\r\n", 30, "de Vries", "ab"},
      {"a byte after the closing quote", "\"ab\" cd\r\n", 30, "de Vries", "ab"},
      {"an LF after the closing quote", "\"ab\"\ncd\r\n", 30, "de Vries", "ab"},
      // The closing quote last in its block (at byte 319), or the blanks after it.
      {"a byte after the closing quote across blocks", "\"" + std::string(18, 'x') + "\"cd\r\n", 30,
       "de Vries", std::string(18, 'x')},
      {"blanks after the closing quote across blocks", "\"" + std::string(16, 'x') + "\"  cd\r\n",
       30, "de Vries", std::string(16, 'x')},
      {"a quoted item past two blocks", "\"" + std::string(200, 'x') + "\"", 30, "de Vries",
       std::string(200, 'x')},
      // What the scan passes: commas, NULs, blanks and tabs, quoted items
      // with commas and line ends inside, blanks after their closing quote.
      {"the last passed cleaned", "  x\0y \t  ,@z\r\n"s, 31, "xy \t", "@z"},
      {"quoted items passed", "\"a, b\r\nc\"  , \"d\0\"\r\n@z"s, 32, "d", "@z"},
      {"an empty item passed", "a,,@z", 32, "", "@z"},
      // Quotes that are bytes of plain items, which begin with a tab, a NUL
      // or any byte but a blank or a quote, pass with them; the item that
      // holds the one at byte 326 began in the block before.
      {"a quote after a tab", "\t\"ab\" cd\r\n@z", 31, "ab", "@z"},
      {"a quote after a NUL", "\0\"ab\" cd\r\n@z"s, 31, "ab", "@z"},
      {"quotes inside a plain item", "ab\"cd\", e\"f\r\n@z", 32, "e\"f", "@z"},
      {"a quote inside an item begun in the block before", std::string(26, 'x') + "\"q\"\r\n@z", 31,
       std::string(26, 'x') + "\"q\"", "@z"},
      // The opening quote at byte 322, after blanks from the block before.
      {"a quoted item after blanks across blocks", "x," + std::string(20, ' ') + "\"q, r\"\r\n@z",
       32, "q, r", "@z"},
  };
  std::string lines;
  for (int i = 0; i < 30; ++i) lines += "de Vries\r\n";
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ChannelsFixture fixture;
    fixture.memory.add_file("C:\\IN.TXT", lines + c.bytes + "\r\n" + lines);
    fixture.channels.open_input("in.txt", 1);
    ASSERT_EQ(fixture.channels.at_end(1), truth_false);
    const SkippedItems skipped = fixture.channels.skip_items(1, '@', TextStore::largest_size);
    EXPECT_EQ(skipped.count, c.passed);
    EXPECT_EQ(skipped.last, c.last);
    EXPECT_EQ(fixture.channels.read_item(1), c.next);
  }
}

// Items shorter than 127 bytes are all that the scan ever passes: asked for
// shorter ones, it passes none; and none at all of a file shorter than a
// block and a byte.
TEST(ReadItem, SkippingPassesNoneWhereItCouldNotTellAnItemsLength) {
  struct Case {
    std::string bytes;
    std::size_t shorter_than;
    std::size_t passed;
  };
  std::string lines;
  for (int i = 0; i < 30; ++i) lines += "de Vries\r\n";
  // 300 bytes: four blocks of 64 with a byte behind them, 25 lines.
  const Case cases[] = {{lines, 127, 25},
                        {lines, 126, 0},
                        {std::string(64, ','), 127, 0},
                        {std::string(65, ','), 127, 64}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.shorter_than);
    ChannelsFixture fixture;
    fixture.memory.add_file("C:\\IN.TXT", c.bytes);
    fixture.channels.open_input("in.txt", 1);
    ASSERT_EQ(fixture.channels.at_end(1), truth_false);
    EXPECT_EQ(fixture.channels.skip_items(1, '@', c.shorter_than).count, c.passed);
  }
}

}  // namespace
}  // namespace tarvolt
