/*
 * Checks message_text against literal texts, once for codes with an entry and once for codes that
 * must fall back. Both tests walk a list of Case values and print the code when one fails.
 */
#include "runlife/message_table.h"

#include <gtest/gtest.h>

#include <string_view>

namespace tarvolt {
namespace {

struct Case {
  ErrorCode code;
  std::string_view text;
};

TEST(MessageText, AKnownCodeOfEachClassGivesItsText) {
  // 5 and 0x1005 are one error in its two spellings; the last text shows that line ends and a
  // trailing blank are kept.
  const Case cases[] = {
      {5, "Illegal function call"},
      {0x1005, "Illegal function call"},
      {61, "Disk full"},
      {62, "Input past end of file"},
      {75, "Path/File access error"},
      {80, "Feature removed"},
      {0x8007, "Hit any key to return to system"},
      {0x800C, " at address "},
      {0x9000, "String space corrupt"},
      {0x9803, "DOS memory-arena error"},
      {0x9A04, "R6004\r\n- DOS 2.10 or later required"},
      {0x9AFF, "\r\nrun-time error "},
  };
  for (const Case& c : cases) EXPECT_EQ(message_text(c.code), c.text) << c.code;
}

// Whatever the class, a code without a text of its own falls back to the
// text of 255.
TEST(MessageText, ACodeWithoutAnEntryReadsUnprintableInEveryClass) {
  // 255 has this text as its own entry. 60 falls between two entries, 0x1001 before the first and
  // 0xFFFF after the last.
  const Case cases[] = {
      {255, "Unprintable error"},    {0, "Unprintable error"},      {1, "Unprintable error"},
      {60, "Unprintable error"},     {254, "Unprintable error"},    {0x1001, "Unprintable error"},
      {0x8002, "Unprintable error"}, {0x9001, "Unprintable error"}, {0x9800, "Unprintable error"},
      {0x9A01, "Unprintable error"}, {0x4200, "Unprintable error"}, {0xFFFF, "Unprintable error"},
  };
  for (const Case& c : cases) EXPECT_EQ(message_text(c.code), c.text) << c.code;
}

}  // namespace
}  // namespace tarvolt
