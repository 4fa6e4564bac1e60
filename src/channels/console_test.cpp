/*
 * Drives a Console against an in-memory host and compares the exact bytes that reach
 * write_output(), the column and the width with expected values. A test sets the host's handles
 * and columns before it makes the Console, because the constructor settles redirection and width
 * from them. Simple tests cover that start-up, a whole report and an item larger than the buffer.
 * The placement rules are checked by one parameterized body over two tables, one for redirected
 * output and one for the display: it prints a lead to reach a column, drops those bytes, then runs
 * a single operation.
 */
#include "channels/console.h"

#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "platform/testing/memory_host.h"

namespace tarvolt {
namespace {

using platform::StandardHandle;

// Standard input and output as a test sets them up, and every write to
// standard output, one entry per call.
class RecordingHost : public platform::MemoryHost {
 public:
  // With both flags left false the host counts as redirected, which the test of overlong output
  // relies on.
  bool output_terminal = false;
  bool input_terminal = false;
  std::optional<int> columns;
  // Counts the questions about width, so that a test can show that redirected output asks none.
  int columns_asked = 0;
  std::vector<std::string> writes;

  bool is_terminal(StandardHandle handle) override {
    return handle == StandardHandle::output ? output_terminal : input_terminal;
  }
  std::optional<int> terminal_columns() override {
    ++columns_asked;
    return columns;
  }
  // The bytes are copied: the view points into the console's own buffer, which later prints
  // overwrite.
  void write_output(std::string_view bytes) override { writes.emplace_back(bytes); }

  // Joins the writes, so that a check of content does not depend on how the bytes were split
  // between calls.
  std::string output() const {
    std::string all;
    for (const auto& write : writes) all += write;
    return all;
  }
};

TEST(Console, TestsStandardInputAndOutputOnceAtStart) {
  for (const bool output_terminal : {false, true}) {
    for (const bool input_terminal : {false, true}) {
      RecordingHost host;
      host.output_terminal = output_terminal;
      host.input_terminal = input_terminal;
      const Console console(host);
      // The host's answers are turned round after construction: a Console that asked again would
      // now report the opposite.
      host.output_terminal = !output_terminal;
      host.input_terminal = !input_terminal;
      EXPECT_EQ(console.output_is_console(), output_terminal);
      EXPECT_EQ(console.input_is_console(), input_terminal);
      EXPECT_TRUE(host.writes.empty());
      EXPECT_EQ(console.column(), 0);
    }
  }
}

TEST(Console, WidthIsTheTerminalsOnTheDisplayAnd80Otherwise) {
  struct Case {
    bool output_terminal;
    std::optional<int> columns;
    int width;
  };
  const Case cases[] = {
      {true, 80, 80},   {true, 40, 40},
      {true, 132, 132}, {true, std::nullopt, 80},  // no width to be found
      {true, 300, 255},                            // more than the column can count
      {false, 40, 80},  {false, 132, 80},          // redirected from a window of any size
  };
  for (const Case& c : cases) {
    RecordingHost host;
    host.output_terminal = c.output_terminal;
    host.columns = c.columns;
    const Console console(host);
    EXPECT_EQ(console.width(), c.width) << c.output_terminal << " " << c.columns.value_or(0);
    // line_width() returns the standard width before it reaches the host when output is
    // redirected.
    if (!c.output_terminal) {
      EXPECT_EQ(host.columns_asked, 0);
    }
  }
}

// The report of an update run with three retained items, operation by
// operation: on the display each one's bytes are out when it returns;
// redirected, the whole report goes out in one write when it is flushed, so
// that reports of runs sharing a log never mix.
TEST(Console, WritesTheReportExactlyAndRedirectedInOneWrite) {
  for (const bool display : {true, false}) {
    RecordingHost host;
    host.output_terminal = display;
    host.columns = 80;
    Console console(host);
    // Each operation stands beside the bytes it alone adds. The column carries over from step to
    // step, so their order matters: " 3 " follows the 14 characters of its label on the same line.
    const std::vector<std::pair<std::function<void()>, std::string>> steps = {
        {[&] { console.print_line(""); }, "\r\n"},
        {[&] { console.print_line("Tarvolt v1.0"); }, "Tarvolt v1.0\r\n"},
        {[&] { console.print_text("By "); }, "By "},
        {[&] { console.print_line("R. Duvank  Vrund."); }, "R. Duvank  Vrund.\r\n"},
        {[&] { console.print_line(""); }, "\r\n"},
        {[&] { console.print_line("Connecttekst in GREETING.SP is aangepast."); },
         "Connecttekst in GREETING.SP is aangepast.\r\n"},
        {[&] { console.print_text("Aantal Calls: "); }, "Aantal Calls: "},
        {[&] { console.print_number_line(3.0F); }, " 3 \r\n"},
        {[&] { console.print_line(""); }, "\r\n"},
    };
    std::string so_far;
    for (const auto& [step, bytes] : steps) {
      step();
      so_far += bytes;
      // Redirected, nothing may be out yet. The report is far shorter than the 512-byte buffer, so
      // no step fills it and forces an early write.
      EXPECT_EQ(host.output(), display ? so_far : "") << display;
    }
    console.flush();
    EXPECT_EQ(host.output(),
              "\r\nTarvolt v1.0\r\nBy R. Duvank  Vrund.\r\n\r\n"
              "Connecttekst in GREETING.SP is aangepast.\r\nAantal Calls:  3 \r\n\r\n");
    // Every step produces at least a line end, so on the display each makes exactly one write and
    // the closing flush() finds nothing to add.
    EXPECT_EQ(host.writes.size(), display ? steps.size() : 1U);
    console.flush();  // nothing more to give
    EXPECT_EQ(host.writes.size(), display ? steps.size() : 1U);
  }
}

// More than the room of a print between two flushes goes out as it fills.
TEST(Console, RedirectedOutputBeyondItsRoomGoesOutWhole) {
  RecordingHost host;
  Console console(host);
  // With its line end this makes 1502 bytes: the buffer empties itself at 512 and at 1024, and
  // flush() hands over the last 478.
  const std::string long_item(1500, 'x');
  console.print_line(long_item);
  console.flush();
  EXPECT_EQ(host.output(), long_item + "\r\n");
}

enum class Operation { print_text, print_line, print_number_line };

struct Placement {
  const char* name;
  bool display;
  // What the host reports as its columns; a redirected console ignores it and keeps 80.
  int width;
  // Printed from column 0, so place() puts no line end before it. The column reached can differ
  // from this count: 300 redirected gives 300 - 256 = 44, and 170 on an 80-column display gives
  // 10.
  int lead;  // characters printed first, with print_text, to reach a column
  Operation operation;
  std::string item;   // the text, or the number for print_number_line
  std::string bytes;  // what the operation writes
  int column_after;
};

// GoogleTest finds this by its name and uses it to show a case in messages.
void PrintTo(const Placement& placement, std::ostream* out) {
  *out << placement.name;
}

class ConsolePlacement : public testing::TestWithParam<Placement> {};

// These become part of the test names, so they must be unique within one table and hold no spaces
// or punctuation.
std::string name_of_case(const testing::TestParamInfo<Placement>& placement) {
  return placement.param.name;
}

TEST_P(ConsolePlacement, WritesAndCounts) {
  const Placement& c = GetParam();
  RecordingHost host;
  host.output_terminal = c.display;
  host.columns = c.width;
  Console console(host);
  console.print_text(std::string(static_cast<std::size_t>(c.lead), 'x'));
  // Redirected, the lead is still in the buffer here; without this flush it would come out mixed
  // with the bytes under test.
  console.flush();
  host.writes.clear();
  switch (c.operation) {
    case Operation::print_text:
      console.print_text(c.item);
      break;
    case Operation::print_line:
      console.print_line(c.item);
      break;
    case Operation::print_number_line:
      console.print_number_line(std::stof(c.item));
      break;
  }
  // Brings out the redirected bytes; on the display they have already gone. The column is not
  // touched by it.
  console.flush();
  EXPECT_EQ(host.output(), c.bytes);
  EXPECT_EQ(console.column(), c.column_after);
}

// A different letter from the lead's 'x', so that lead bytes left over would show in a mismatch.
std::string text_of(std::size_t length) {
  return std::string(length, 'a');
}
std::string line_end_then(const std::string& text) {
  return "\r\n" + text;
}

const Operation text = Operation::print_text;
const Operation line = Operation::print_line;
const Operation number = Operation::print_number_line;

// The item fits when its length is at most 80 minus the column: " 500 " is 5 characters, so it
// stays at 75 and moves at 76. At column 85 the room is -5, so even an empty item ends the line.
// After a lead of 300 the column is 44, where 36 characters fit and 37 do not. CR and LF each end
// a line, so a CR LF pair gives two line ends.
INSTANTIATE_TEST_SUITE_P(
    Redirected, ConsolePlacement,
    testing::Values(
        Placement{"TooLongMovesToANewLine", false, 80, 70, text, text_of(20),
                  line_end_then(text_of(20)), 20},
        Placement{"ExactFitStays", false, 80, 50, text, text_of(30), text_of(30), 80},
        Placement{"NumberItemFitsAt75", false, 80, 75, number, "500", " 500 \r\n", 0},
        Placement{"NumberItemMovesAt76", false, 80, 76, number, "500", "\r\n 500 \r\n", 0},
        Placement{"LongItemAtColumn0IsOneLongLine", false, 80, 0, text, text_of(85), text_of(85),
                  85},
        Placement{"EmptyItemPastTheWidthEndsTheLine", false, 80, 85, text, "", "\r\n", 0},
        Placement{"EmptyItemAtTheWidthWritesNothing", false, 80, 80, text, "", "", 80},
        Placement{"EmptyItemWithinTheLineWritesNothing", false, 80, 30, text, "", "", 30},
        Placement{"EmptyLineAtColumn0", false, 80, 0, line, "", "\r\n", 0},
        Placement{"EmptyLineEndsTheLine", false, 80, 30, line, "", "\r\n", 0},
        Placement{"ColumnWrapsAfter255", false, 80, 300, text, text_of(36), text_of(36), 80},
        Placement{"WrappedColumnStillDecides", false, 80, 300, text, text_of(37),
                  line_end_then(text_of(37)), 37},
        Placement{"WindowSizeIsIgnored", false, 40, 36, number, "500", " 500 \r\n", 0},
        Placement{"CrAndLfInsideEndLines", false, 80, 3, text, "ab\rcd\nef\r\ng",
                  "ab\r\ncd\r\nef\r\n\r\ng", 1},
        Placement{"OtherBytesGoOutAsTheyAre", false, 80, 0, text, "a\tb\x07\x1b[0m\xff",
                  "a\tb\x07\x1b[0m\xff", 9}),
    name_of_case);

// Here the column starts again at 1 after a full row: a lead of 85 leaves column 5, where 75
// characters fit and 76 move. At column 80 the room is 0, so an empty item stays while "b" moves.
// In the last case "\rb" counts as 2 characters in a full row of 40: placement ends the line once,
// then the CR ends it again.
INSTANTIATE_TEST_SUITE_P(
    Display, ConsolePlacement,
    testing::Values(
        Placement{"LongItemContinuesOnTheNextRow", true, 80, 0, text, text_of(85), text_of(85), 5},
        Placement{"PlacementUsesTheRowsColumn", true, 80, 85, text, text_of(75), text_of(75), 80},
        Placement{"PlacementUsesTheRowsColumnToo", true, 80, 85, text, text_of(76),
                  line_end_then(text_of(76)), 76},
        Placement{"FullRowEndsWithOneLineEnd", true, 80, 0, line, text_of(80), text_of(80) + "\r\n",
                  0},
        Placement{"EmptyLineInTheFullRow", true, 80, 80, line, "", "\r\n", 0},
        Placement{"EmptyItemInTheFullRowWritesNothing", true, 80, 80, text, "", "", 80},
        Placement{"ItemDueInTheFullRowGoesToTheNextRow", true, 80, 80, text, "b",
                  line_end_then("b"), 1},
        Placement{"ManyRows", true, 80, 170, text, text_of(70), text_of(70), 80},
        Placement{"FortyColumns", true, 40, 0, text, text_of(85), text_of(85), 5},
        Placement{"FortyColumnsNumberMoves", true, 40, 36, number, "500", "\r\n 500 \r\n", 0},
        Placement{"FortyColumnsNumberFits", true, 40, 35, number, "500", " 500 \r\n", 0},
        Placement{"CrAndLfInsideEndLines", true, 40, 40, text, "\rb", "\r\n\r\nb", 1}),
    name_of_case);

}  // namespace
}  // namespace tarvolt
