#include "channels/block_scanner.h"

#include <bit>
#include <cstdint>

#include "channels/item_bytes.h"

#if defined(__x86_64__)
#include <immintrin.h>
#endif

namespace tarvolt {

namespace {

using namespace item_bytes;

// Bit i of each mask stands for byte i of a block.
struct BlockMasks {
  std::uint64_t comma = 0;
  std::uint64_t carriage_return = 0;
  std::uint64_t line_feed = 0;
  std::uint64_t quote = 0;
  std::uint64_t blank = 0;
  std::uint64_t doubtful = 0;  // 0x1A and the mark: the scan never passes them
};

struct PlainMasks {
  static BlockMasks of(const char* bytes, char mark) {
    BlockMasks masks;
    for (std::size_t i = 0; i < scan_block; ++i) {
      const std::uint64_t bit = std::uint64_t{1} << i;
      const char byte = bytes[i];
      if (byte == comma) masks.comma |= bit;
      if (byte == carriage_return) masks.carriage_return |= bit;
      if (byte == line_feed) masks.line_feed |= bit;
      if (byte == quote) masks.quote |= bit;
      if (byte == blank) masks.blank |= bit;
      if (byte == end_of_file_byte || byte == mark) masks.doubtful |= bit;
    }
    return masks;
  }
};

#if defined(__x86_64__)

// SSE2 is part of every x86-64 processor.
struct Sse2Masks {
  static std::uint64_t equal(const __m128i (&chunks)[4], char byte) {
    const __m128i value = _mm_set1_epi8(byte);
    std::uint64_t mask = 0;
    for (std::size_t i = 0; i < 4; ++i) {
      const auto bits = static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(chunks[i], value)));
      mask |= static_cast<std::uint64_t>(bits) << (16 * i);
    }
    return mask;
  }

  static BlockMasks of(const char* bytes, char mark) {
    __m128i chunks[4];
    for (std::size_t i = 0; i < 4; ++i) {
      chunks[i] = _mm_loadu_si128(reinterpret_cast<const __m128i*>(bytes + 16 * i));
    }
    return {equal(chunks, comma),     equal(chunks, carriage_return),
            equal(chunks, line_feed), equal(chunks, quote),
            equal(chunks, blank),     equal(chunks, end_of_file_byte) | equal(chunks, mark)};
  }
};

struct Avx2Masks {
  __attribute__((target("avx2"))) static std::uint64_t equal(__m256i low, __m256i high, char byte) {
    const __m256i value = _mm256_set1_epi8(byte);
    const auto low_bits =
        static_cast<unsigned>(_mm256_movemask_epi8(_mm256_cmpeq_epi8(low, value)));
    const auto high_bits =
        static_cast<unsigned>(_mm256_movemask_epi8(_mm256_cmpeq_epi8(high, value)));
    return static_cast<std::uint64_t>(low_bits) | static_cast<std::uint64_t>(high_bits) << 32;
  }

  __attribute__((target("avx2"))) static BlockMasks of(const char* bytes, char mark) {
    const __m256i low = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(bytes));
    const __m256i high = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(bytes + 32));
    return {
        equal(low, high, comma),     equal(low, high, carriage_return),
        equal(low, high, line_feed), equal(low, high, quote),
        equal(low, high, blank),     equal(low, high, end_of_file_byte) | equal(low, high, mark)};
  }
};

#endif

// Bit i is the parity of the bits 0 to i: set from an opening quote up to,
// not including, its closing quote.
std::uint64_t prefix_parity(std::uint64_t bits) {
  for (int shift = 1; shift < 64; shift *= 2) bits ^= bits << shift;
  return bits;
}

// From each bit of `from` on, the first byte that is no blank. Adding a bit
// at the start of a run of blanks carries it to the byte after the run.
// `ran_out` tells whether a run went on to the block's end.
std::uint64_t past_blanks(std::uint64_t from, std::uint64_t blanks, bool& ran_out) {
  const std::uint64_t carried = blanks + (from & blanks);
  ran_out = carried < blanks;
  return (carried & ~blanks) | (from & ~blanks);
}

std::uint64_t through(int bit) {
  return bit == 63 ? ~std::uint64_t{0} : (std::uint64_t{2} << bit) - 1;
}

int highest(std::uint64_t bits) {
  return 63 - std::countl_zero(bits);
}

// What one block hands on to the next.
struct Carry {
  bool in_quotes = false;
  bool after_carriage_return = false;  // its last byte ends an item with a CR
  bool item_at_start = true;           // an item begins with the next block
  bool blanks_so_far = false;          // the item begun holds only blanks
  bool after_closing = false;          // ...or its closing quote and blanks
  std::size_t item_start = 0;          // where the item begun begins
};

// The bytes of one block in a few steps of masks: which of them end items,
// which items begin, and the first byte the rules would have to look at one
// by one. Gives false where the scan must stop.
template <class Masks>
bool scan_one(const char* bytes, std::size_t base, char mark, Carry& carry, BlockScan& scan) {
  const BlockMasks masks = Masks::of(bytes + base, mark);
  std::uint64_t in_quotes = prefix_parity(masks.quote);
  if (carry.in_quotes) in_quotes = ~in_quotes;
  const std::uint64_t outside = ~in_quotes;
  const std::uint64_t breaks = masks.comma | masks.carriage_return;
  const std::uint64_t ends = breaks & outside;
  const std::uint64_t returns = masks.carriage_return & outside;
  const std::uint64_t line_feeds = masks.line_feed & outside;
  const std::uint64_t taken_feeds =
      line_feeds & ((returns << 1) | (carry.after_carriage_return ? 1U : 0U));
  const std::uint64_t starts =
      ((ends << 1 | (carry.item_at_start ? 1U : 0U)) & ~taken_feeds) | taken_feeds << 1;

  bool blanks_run_out = false;
  const std::uint64_t firsts =
      past_blanks(starts | (carry.blanks_so_far ? 1U : 0U), masks.blank, blanks_run_out);
  const std::uint64_t closing = masks.quote & outside;
  bool closing_run_out = false;
  const std::uint64_t after_closing =
      past_blanks(closing << 1 | (carry.after_closing ? 1U : 0U), masks.blank, closing_run_out);
  const std::uint64_t doubtful = masks.doubtful | (line_feeds & ~taken_feeds) |
                                 (masks.quote & in_quotes & ~firsts) | (after_closing & ~breaks);

  const std::uint64_t passed =
      doubtful == 0 ? ends : ends & ((std::uint64_t{1} << std::countr_zero(doubtful)) - 1);
  if (passed == 0) return false;
  const int last = highest(passed);
  const std::uint64_t begun = starts & through(last);
  scan.count += static_cast<std::size_t>(std::popcount(passed));
  scan.last_start = begun != 0 ? base + static_cast<std::size_t>(highest(begun)) : carry.item_start;
  if (doubtful != 0) return false;

  const std::uint64_t next = starts & ~through(last);
  carry.item_at_start = next == 0;
  carry.item_start =
      base + (next == 0 ? scan_block : static_cast<std::size_t>(std::countr_zero(next)));
  carry.blanks_so_far = blanks_run_out;
  carry.in_quotes = (in_quotes >> 63) != 0;
  carry.after_closing = closing_run_out || (closing >> 63) != 0;
  carry.after_carriage_return = (returns >> 63) != 0;
  return true;
}

template <class Masks>
BlockScan scan_with(const char* bytes, std::size_t from, std::size_t fill, char mark) {
  BlockScan scan;
  Carry carry;
  carry.item_start = from;
  for (std::size_t base = from; fill - base > scan_block; base += scan_block) {
    if (!scan_one<Masks>(bytes, base, mark, carry, scan)) break;
  }
  return scan;
}

using ScanFunction = BlockScan (*)(const char*, std::size_t, std::size_t, char);

BlockScan scan_plainly(const char* bytes, std::size_t from, std::size_t fill, char mark) {
  return scan_with<PlainMasks>(bytes, from, fill, mark);
}

#if defined(__x86_64__)

// Flattened, so that the masks of the block are made in the loop itself.
__attribute__((flatten)) BlockScan scan_sse2(const char* bytes, std::size_t from, std::size_t fill,
                                             char mark) {
  return scan_with<Sse2Masks>(bytes, from, fill, mark);
}

__attribute__((target("avx2,popcnt,bmi"), flatten)) BlockScan scan_avx2(const char* bytes,
                                                                        std::size_t from,
                                                                        std::size_t fill,
                                                                        char mark) {
  return scan_with<Avx2Masks>(bytes, from, fill, mark);
}

ScanFunction widest_scan() {
  __builtin_cpu_init();
  const bool avx2 = __builtin_cpu_supports("avx2") && __builtin_cpu_supports("popcnt") &&
                    __builtin_cpu_supports("bmi");
  return avx2 ? scan_avx2 : scan_sse2;
}

#else

ScanFunction widest_scan() {
  return scan_plainly;
}

#endif

// Chosen once, before main, for the processor the program runs on; called
// once for a run of blocks, never for each block.
const ScanFunction chosen_scan = widest_scan();

}  // namespace

BlockScan scan_blocks(const char* bytes, std::size_t from, std::size_t fill, char mark) {
  return chosen_scan(bytes, from, fill, mark);
}

BlockScan scan_blocks_plainly(const char* bytes, std::size_t from, std::size_t fill, char mark) {
  return scan_plainly(bytes, from, fill, mark);
}

}  // namespace tarvolt
