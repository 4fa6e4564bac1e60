#include "reading/block_scanner.h"

#include <bit>
#include <cstdint>

#include "reading/item_bytes.h"

#if defined(__x86_64__)
#include <immintrin.h>
#endif

namespace tarvolt {

namespace {

using namespace item_bytes;

// Bit i is the parity of the bits 0 to i: set from an opening quote up to,
// not including, its closing quote.
std::uint64_t prefix_parity(std::uint64_t bits) {
  for (int shift = 1; shift < 64; shift *= 2) bits ^= bits << shift;
  return bits;
}

// The masks of one block, bit i for byte i, each made where it is asked for:
// a block without quotes never needs the mask of its blanks.
class PlainMasks {
 public:
  explicit PlainMasks(const char* bytes) : bytes_(bytes) {}

  std::uint64_t of(char byte) const { return either(byte, byte); }
  static std::uint64_t parity(std::uint64_t bits) { return prefix_parity(bits); }
  std::uint64_t either(char one, char other) const {
    std::uint64_t mask = 0;
    for (std::size_t i = 0; i < scan_block; ++i) {
      if (bytes_[i] == one || bytes_[i] == other) mask |= std::uint64_t{1} << i;
    }
    return mask;
  }

 private:
  const char* bytes_;
};

#if defined(__x86_64__)

// SSE2 is part of every x86-64 processor.
class Sse2Masks {
 public:
  static std::uint64_t parity(std::uint64_t bits) { return prefix_parity(bits); }
  explicit Sse2Masks(const char* bytes) {
    for (std::size_t i = 0; i < 4; ++i) {
      chunks_[i] = _mm_loadu_si128(reinterpret_cast<const __m128i*>(bytes + 16 * i));
    }
  }

  std::uint64_t of(char byte) const {
    const __m128i value = _mm_set1_epi8(byte);
    std::uint64_t mask = 0;
    for (std::size_t i = 0; i < 4; ++i) mask |= bits(_mm_cmpeq_epi8(chunks_[i], value), i);
    return mask;
  }
  std::uint64_t either(char one, char other) const {
    const __m128i first = _mm_set1_epi8(one);
    const __m128i second = _mm_set1_epi8(other);
    std::uint64_t mask = 0;
    for (std::size_t i = 0; i < 4; ++i) {
      mask |= bits(
          _mm_or_si128(_mm_cmpeq_epi8(chunks_[i], first), _mm_cmpeq_epi8(chunks_[i], second)), i);
    }
    return mask;
  }

 private:
  static std::uint64_t bits(__m128i hits, std::size_t chunk) {
    return static_cast<std::uint64_t>(static_cast<unsigned>(_mm_movemask_epi8(hits)))
           << (16 * chunk);
  }

  __m128i chunks_[4];
};

class Avx2Masks {
 public:
  // A carry-less multiply by all ones: bit i gathers the bits 0 to i.
  __attribute__((target("avx2,pclmul"))) static std::uint64_t parity(std::uint64_t bits) {
    const __m128i product = _mm_clmulepi64_si128(_mm_set_epi64x(0, static_cast<std::int64_t>(bits)),
                                                 _mm_set1_epi8(-1), 0);
    return static_cast<std::uint64_t>(_mm_cvtsi128_si64(product));
  }
  __attribute__((target("avx2"))) explicit Avx2Masks(const char* bytes)
      : low_(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(bytes))),
        high_(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(bytes + 32))) {}

  __attribute__((target("avx2"))) std::uint64_t of(char byte) const {
    const __m256i value = _mm256_set1_epi8(byte);
    return bits(_mm256_cmpeq_epi8(low_, value), _mm256_cmpeq_epi8(high_, value));
  }
  __attribute__((target("avx2"))) std::uint64_t either(char one, char other) const {
    const __m256i first = _mm256_set1_epi8(one);
    const __m256i second = _mm256_set1_epi8(other);
    return bits(_mm256_or_si256(_mm256_cmpeq_epi8(low_, first), _mm256_cmpeq_epi8(low_, second)),
                _mm256_or_si256(_mm256_cmpeq_epi8(high_, first), _mm256_cmpeq_epi8(high_, second)));
  }

 private:
  __attribute__((target("avx2"))) static std::uint64_t bits(__m256i low, __m256i high) {
    const auto low_bits = static_cast<unsigned>(_mm256_movemask_epi8(low));
    const auto high_bits = static_cast<unsigned>(_mm256_movemask_epi8(high));
    return static_cast<std::uint64_t>(low_bits) | static_cast<std::uint64_t>(high_bits) << 32;
  }

  __m256i low_;
  __m256i high_;
};

#endif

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

  // Nothing about quotes to hand on.
  bool plain() const { return !in_quotes && !after_closing; }
};

// The ends of items a block has passed, and where items begin in it: what
// the last item passed begins at is worked out from these once, at the end.
struct PassedEnds {
  std::size_t base = 0;
  std::uint64_t starts = 0;
  std::uint64_t passed = 0;
};

// Where the items of a block begin: after each end, and after the LF that a
// CR ending an item takes with it.
std::uint64_t item_starts(std::uint64_t ends, std::uint64_t taken_feeds, const Carry& carry) {
  return ((ends << 1 | (carry.item_at_start ? 1U : 0U)) & ~taken_feeds) | taken_feeds << 1;
}

// The ends before the first doubtful byte.
std::uint64_t ends_before(std::uint64_t ends, std::uint64_t doubtful) {
  return doubtful == 0 ? ends : ends & ((std::uint64_t{1} << std::countr_zero(doubtful)) - 1);
}

// The bytes of one block in a few steps of masks: which of them end items,
// which items begin, and the first byte the rules would have to look at one
// by one. Gives false where the scan must stop. A block without a double
// quote, the most common kind, needs the fewest steps.
template <class Masks>
bool scan_one(const char* bytes, std::size_t base, char mark, Carry& carry, BlockScan& scan,
              PassedEnds& passed_ends) {
  const Masks masks(bytes + base);
  const std::uint64_t quotes = masks.of(quote);
  const bool plain = quotes == 0 && carry.plain();
  std::uint64_t in_quotes = plain ? 0 : Masks::parity(quotes);
  if (carry.in_quotes) in_quotes = ~in_quotes;
  const std::uint64_t outside = ~in_quotes;
  const std::uint64_t breaks = masks.either(comma, carriage_return);
  const std::uint64_t ends = breaks & outside;
  const std::uint64_t returns = masks.of(carriage_return) & outside;
  const std::uint64_t line_feeds = masks.of(line_feed) & outside;
  const std::uint64_t taken_feeds =
      line_feeds & ((returns << 1) | (carry.after_carriage_return ? 1U : 0U));
  const std::uint64_t starts = item_starts(ends, taken_feeds, carry);
  // The scan never passes 0x1A or the mark.
  std::uint64_t doubtful = masks.either(end_of_file_byte, mark) | (line_feeds & ~taken_feeds);

  bool blanks_run_out = false;
  bool closing_run_out = false;
  std::uint64_t closing = 0;
  if (!plain) {
    // Each opening quote must be the first byte but blanks of its item, and
    // blanks and a comma or CR must follow each closing quote.
    const std::uint64_t blanks = masks.of(blank);
    const std::uint64_t firsts =
        past_blanks(starts | (carry.blanks_so_far ? 1U : 0U), blanks, blanks_run_out);
    closing = quotes & outside;
    const std::uint64_t after_closing =
        past_blanks(closing << 1 | (carry.after_closing ? 1U : 0U), blanks, closing_run_out);
    doubtful |= (quotes & in_quotes & ~firsts) | (after_closing & ~breaks);
  }

  const std::uint64_t passed = ends_before(ends, doubtful);
  if (passed == 0 || doubtful != 0) {
    scan.stop = base + (doubtful == 0 ? 0 : static_cast<std::size_t>(std::countr_zero(doubtful)));
  }
  if (passed == 0) return false;
  scan.count += static_cast<std::size_t>(std::popcount(passed));
  passed_ends = {base, starts, passed};
  if (doubtful != 0) return false;

  carry.item_at_start = ((ends | taken_feeds) >> 63) != 0;
  // Only a quote needs it: a plain block leaves it unknown, which the next
  // block takes as doubt.
  carry.blanks_so_far = blanks_run_out;
  carry.in_quotes = (in_quotes >> 63) != 0;
  carry.after_closing = closing_run_out || (closing >> 63) != 0;
  carry.after_carriage_return = (returns >> 63) != 0;
  return true;
}

// Where the item that ends last in `last` begins: in its own block, or after
// the last end of the block before, or at `from`.
std::size_t last_start(const PassedEnds& last, const PassedEnds& before, std::size_t from) {
  const std::uint64_t upto = through(highest(last.passed));
  if (const std::uint64_t begun = last.starts & upto; begun != 0) {
    return last.base + static_cast<std::size_t>(highest(begun));
  }
  if (before.passed == 0) return from;
  const std::uint64_t next = before.starts & ~through(highest(before.passed));
  return before.base + (next == 0 ? scan_block : static_cast<std::size_t>(std::countr_zero(next)));
}

template <class Masks>
BlockScan scan_with(const char* bytes, std::size_t from, std::size_t fill, char mark) {
  BlockScan scan;
  Carry carry;
  PassedEnds last;
  PassedEnds before;
  std::size_t base = from;
  for (; fill - base > scan_block; base += scan_block) {
    PassedEnds here;
    const bool going_on = scan_one<Masks>(bytes, base, mark, carry, scan, here);
    if (here.passed != 0) {
      before = last;
      last = here;
    }
    if (!going_on) break;
  }
  if (fill - base <= scan_block) scan = {scan.count, 0, base, true};
  if (scan.count != 0) scan.last_start = last_start(last, before, from);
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

__attribute__((target("avx2,popcnt,bmi,pclmul"), flatten)) BlockScan scan_avx2(const char* bytes,
                                                                               std::size_t from,
                                                                               std::size_t fill,
                                                                               char mark) {
  return scan_with<Avx2Masks>(bytes, from, fill, mark);
}

ScanFunction widest_scan() {
  __builtin_cpu_init();
  const bool avx2 = __builtin_cpu_supports("avx2") && __builtin_cpu_supports("popcnt") &&
                    __builtin_cpu_supports("bmi") && __builtin_cpu_supports("pclmul");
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
