#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

// The fast form of reading items: whole blocks of 64 bytes at a time, each in
// the same few steps however many items it holds. It tells only how many
// items end in the blocks it takes and where the last of them begins; what
// any item is, the exact collector says.

namespace tarvolt {

inline constexpr std::size_t scan_block = 64;

// Every item the scan passes spans at most this many bytes, from the first
// byte after the item before up to the byte that ends it, since each block it
// takes holds an item's end; what collecting it gives is no longer.
inline constexpr std::size_t longest_scanned_span = 2 * scan_block - 2;

struct BlockScan {
  std::size_t count = 0;       // whole items passed
  std::size_t last_start = 0;  // where the last of them begins, when count is not 0
  // The first byte the scan could not tell plainly, or the start of the
  // block it had no room for; `ran_out` in that second case.
  std::size_t stop = 0;
  bool ran_out = false;
};

// Scans bytes[from, fill) for the items that begin at `from`, one after the
// other, for as long as every block tells them plainly: no 0x1A and no
// `mark` anywhere in them, no LF but the one after a CR that ends an item,
// every closing quote followed by blanks and a comma or CR (a double quote
// opens a quoted item only as the first byte but blanks of its item, and
// is a byte like any other inside a plain one), an item's end in every block,
// and a byte of the buffer after the block. Stops at the first block that
// does not, after the items that end before its first doubtful byte; none of
// the items passed begins with `mark`. `from` is where an item begins.
BlockScan scan_blocks(const char* bytes, std::size_t from, std::size_t fill, char mark);

// The ways of making a block's masks: plain C++ on any processor, and the
// vector instructions of x86-64. scan_blocks uses the widest the processor
// runs, chosen once; every form must agree with the plain one.
enum class ScanForm : std::uint8_t { plain, sse2, avx2, avx512bw };

// The forms this processor runs, plain first, the one scan_blocks uses last.
std::span<const ScanForm> scan_forms();

// scan_blocks in the given form, which must be one of scan_forms().
BlockScan scan_blocks_as(ScanForm form, const char* bytes, std::size_t from, std::size_t fill,
                         char mark);

}  // namespace tarvolt
