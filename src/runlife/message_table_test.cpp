#include "runlife/message_table.h"

#include <gtest/gtest.h>

#include <set>

namespace tarvolt {
namespace {

TEST(MessageText, NumberedErrorsByNumberOrFullCode) {
  struct Case {
    ErrorCode code;
    std::string_view text;
  };
  const Case cases[] = {
      {5, "Illegal function call"},
      {0x1005, "Illegal function call"},
      {14, "Out of string space"},
      {53, "File not found"},
      {61, "Disk full"},
      {62, "Input past end of file"},
      {75, "Path/File access error"},
      {76, "Path not found"},
      {80, "Feature removed"},
      {255, "Unprintable error"},
      {0x8007, "Hit any key to return to system"},
      {0x9803, "DOS memory-arena error"},
      {0x9A04, "R6004\r\n- DOS 2.10 or later required"},
      {0x9AFF, "\r\nrun-time error "},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(message_text(c.code), c.text) << c.code;
  }
}

TEST(MessageText, NumbersOutsideTheTableAreUnprintable) {
  std::set<ErrorCode> in_table;
  for (const Message& message : message_table()) in_table.insert(message.code);
  for (const ErrorCode number : std::initializer_list<ErrorCode>{1, 8, 60, 254}) {
    EXPECT_EQ(message_text(number), "Unprintable error") << number;
  }
  for (ErrorCode number = 1; number <= 255; ++number) {
    if (!in_table.contains(full_code(number))) {
      EXPECT_EQ(message_text(number), "Unprintable error") << number;
    }
  }
  // Codes of other classes without an entry fall back the same way.
  EXPECT_EQ(message_text(0x8002), "Unprintable error");
  EXPECT_EQ(message_text(0x9A01), "Unprintable error");
}

TEST(MessageTable, EveryEntryIsFoundByItsOwnCode) {
  for (const Message& message : message_table()) {
    EXPECT_EQ(message_text(message.code), message.text) << message.code;
  }
  EXPECT_EQ(message_table().size(), 74U);
}

TEST(ErrorClass, AHighByteOfZeroMeansANumberedError) {
  EXPECT_EQ(error_class(53), numbered_class);
  EXPECT_EQ(error_class(0x9007), fatal_class);
  EXPECT_EQ(error_class(0x9802), startup_condition_class);
  EXPECT_EQ(full_code(61), 0x103D);
}

}  // namespace
}  // namespace tarvolt
