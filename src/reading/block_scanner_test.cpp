// The block scan in every form the processor runs, on files whose items it
// passes or stops at, with the count, the stop and the last item's start
// worked out by hand: 256 bytes, mostly lines of 64, and an "@" behind them,
// so that the scan has four whole blocks and a byte after them.
#include "reading/block_scanner.h"

#include <gtest/gtest.h>

#include <string>

namespace tarvolt {
namespace {

// A line of 64 bytes: the item, made up to 62 bytes with `filler`, CR LF.
std::string line(const std::string& item, char filler = 'x') {
  return item + std::string(62 - item.size(), filler) + "\r\n";
}

std::string plain_line() {
  return line("");
}

TEST(BlockScan, EveryFormPassesAndStopsWhereTheRulesSay) {
  struct Case {
    const char* name;
    std::string bytes;  // plain lines up to 256 bytes and an "@" follow
    std::size_t count;
    std::size_t last_start;
    std::size_t stop;
    bool ran_out;
  };
  const Case cases[] = {
      {"plain lines", plain_line() + plain_line() + plain_line() + plain_line(), 4, 192, 256, true},
      {"quotes inside plain items",
       line(R"(a "b" c, d")") + line("e\"") + line("f, g \"h") + plain_line(), 6, 192, 256, true},
      {"quoted items with a comma and a line end",
       line("\"a, b\r\nc\"", ' ') + line("  \"d\"  ,e") + plain_line() + line("\"\"", ' '), 5, 192,
       256, true},
      // The item open at the second block holds only blanks: the quote opens.
      {"a quote after blanks from the block before",
       "x," + std::string(62, ' ') + "\"q, r\"\r\n" + std::string(54, 'x') + "\r\n" + plain_line() +
           plain_line(),
       5, 192, 256, true},
      // ...and here it holds an "x" first: the quote is a byte of it.
      {"a quote after a byte from the block before",
       "x," + std::string(61, ' ') + "x\"q, r\"\r\n" + std::string(54, 'x') + "\r\n" +
           plain_line() + plain_line(),
       6, 192, 256, true},
      {"the mark", plain_line() + plain_line() + line("@") + plain_line(), 2, 64, 128, false},
      {"the mark inside quotes", plain_line() + line("\"a@\""), 1, 0, 66, false},
      {"a byte after the closing quote", plain_line() + line("\"ab\"c"), 1, 0, 68, false},
      {"a lone LF", plain_line() + line("ab\ncd"), 1, 0, 66, false},
      {"0x1A", plain_line() + plain_line() + line("a\x1A"), 2, 64, 129, false},
      {"a block without an item's end", std::string(130, 'x') + "\r\n" + std::string(124, 'x'), 0,
       0, 0, false},
  };
  for (const Case& c : cases) {
    std::string bytes = c.bytes;
    while (bytes.size() < 256) bytes += plain_line();
    bytes += "@";
    ASSERT_EQ(bytes.size(), 257U) << c.name;
    for (const ScanForm form : scan_forms()) {
      SCOPED_TRACE(std::string(c.name) + ", form " + std::to_string(static_cast<int>(form)));
      const BlockScan scan = scan_blocks_as(form, bytes.data(), 0, bytes.size(), '@');
      EXPECT_EQ(scan.count, c.count);
      if (c.count != 0) {
        EXPECT_EQ(scan.last_start, c.last_start);
      }
      EXPECT_EQ(scan.stop, c.stop);
      EXPECT_EQ(scan.ran_out, c.ran_out);
    }
  }
}

}  // namespace
}  // namespace tarvolt
