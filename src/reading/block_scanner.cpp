#include "reading/block_scanner.h"

#include <array>
#include <bit>
#include <cstdint>

#include "reading/item_bytes.h"

#if defined(__x86_64__)
#include <immintrin.h>
#endif

namespace tarvolt {

namespace {

using namespace item_bytes;

// Every mask the rules ask of one block, bit i for byte i, made in one go:
// a form makes all of them whatever the block holds, so that the common
// block takes the same steps as any other.
struct BlockMasks {
  std::uint64_t quotes = 0;
  std::uint64_t breaks = 0;  // commas and CRs
  std::uint64_t returns = 0;
  std::uint64_t line_feeds = 0;
  std::uint64_t stops = 0;  // 0x1A and the mark, which the scan never passes
  std::uint64_t blanks = 0;
};

// Bit i is the parity of the bits 0 to i: set from an opening quote up to,
// not including, its closing quote.
std::uint64_t prefix_parity(std::uint64_t bits) {
  for (int shift = 1; shift < 64; shift *= 2) bits ^= bits << shift;
  return bits;
}

struct PlainForm {
  static BlockMasks masks(const char* bytes, char mark) {
    BlockMasks masks;
    for (std::size_t i = 0; i < scan_block; ++i) {
      const std::uint64_t bit = std::uint64_t{1} << i;
      const char byte = bytes[i];
      if (byte == quote) masks.quotes |= bit;
      if (byte == comma || byte == carriage_return) masks.breaks |= bit;
      if (byte == carriage_return) masks.returns |= bit;
      if (byte == line_feed) masks.line_feeds |= bit;
      if (byte == end_of_file_byte || byte == mark) masks.stops |= bit;
      if (byte == blank) masks.blanks |= bit;
    }
    return masks;
  }
  static std::uint64_t parity(std::uint64_t bits) { return prefix_parity(bits); }
};

#if defined(__x86_64__)

// SSE2 is part of every x86-64 processor.
struct Sse2Form {
  static BlockMasks masks(const char* bytes, char mark) {
    const __m128i quotes = _mm_set1_epi8(quote);
    const __m128i commas = _mm_set1_epi8(comma);
    const __m128i returns = _mm_set1_epi8(carriage_return);
    const __m128i line_feeds = _mm_set1_epi8(line_feed);
    const __m128i ends = _mm_set1_epi8(end_of_file_byte);
    const __m128i marks = _mm_set1_epi8(mark);
    const __m128i blanks = _mm_set1_epi8(blank);
    BlockMasks masks;
    for (std::size_t i = 0; i < 4; ++i) {
      const __m128i chunk = _mm_loadu_si128(reinterpret_cast<const __m128i*>(bytes + 16 * i));
      const __m128i is_return = _mm_cmpeq_epi8(chunk, returns);
      masks.quotes |= bits(_mm_cmpeq_epi8(chunk, quotes), i);
      masks.breaks |= bits(_mm_or_si128(_mm_cmpeq_epi8(chunk, commas), is_return), i);
      masks.returns |= bits(is_return, i);
      masks.line_feeds |= bits(_mm_cmpeq_epi8(chunk, line_feeds), i);
      masks.stops |=
          bits(_mm_or_si128(_mm_cmpeq_epi8(chunk, ends), _mm_cmpeq_epi8(chunk, marks)), i);
      masks.blanks |= bits(_mm_cmpeq_epi8(chunk, blanks), i);
    }
    return masks;
  }
  static std::uint64_t parity(std::uint64_t bits) { return prefix_parity(bits); }

 private:
  static std::uint64_t bits(__m128i hits, std::size_t chunk) {
    return static_cast<std::uint64_t>(static_cast<unsigned>(_mm_movemask_epi8(hits)))
           << (16 * chunk);
  }
};

// A carry-less multiply by all ones: bit i gathers the bits 0 to i.
__attribute__((target("pclmul"))) inline std::uint64_t carryless_parity(std::uint64_t bits) {
  const __m128i product = _mm_clmulepi64_si128(_mm_set_epi64x(0, static_cast<std::int64_t>(bits)),
                                               _mm_set1_epi8(-1), 0);
  return static_cast<std::uint64_t>(_mm_cvtsi128_si64(product));
}

struct Avx2Form {
  __attribute__((target("avx2"))) static BlockMasks masks(const char* bytes, char mark) {
    const __m256i low = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(bytes));
    const __m256i high = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(bytes + 32));
    const __m256i low_returns = _mm256_cmpeq_epi8(low, _mm256_set1_epi8(carriage_return));
    const __m256i high_returns = _mm256_cmpeq_epi8(high, _mm256_set1_epi8(carriage_return));
    BlockMasks masks;
    masks.quotes = of(low, high, quote);
    masks.returns = bits(low_returns, high_returns);
    masks.breaks = bits(_mm256_or_si256(low_returns, equal(low, comma)),
                        _mm256_or_si256(high_returns, equal(high, comma)));
    masks.line_feeds = of(low, high, line_feed);
    masks.stops = bits(_mm256_or_si256(equal(low, end_of_file_byte), equal(low, mark)),
                       _mm256_or_si256(equal(high, end_of_file_byte), equal(high, mark)));
    masks.blanks = of(low, high, blank);
    return masks;
  }
  __attribute__((target("pclmul"))) static std::uint64_t parity(std::uint64_t bits) {
    return carryless_parity(bits);
  }

 private:
  __attribute__((target("avx2"))) static __m256i equal(__m256i chunk, char byte) {
    return _mm256_cmpeq_epi8(chunk, _mm256_set1_epi8(byte));
  }
  __attribute__((target("avx2"))) static std::uint64_t of(__m256i low, __m256i high, char byte) {
    return bits(equal(low, byte), equal(high, byte));
  }
  __attribute__((target("avx2"))) static std::uint64_t bits(__m256i low, __m256i high) {
    const auto low_bits = static_cast<unsigned>(_mm256_movemask_epi8(low));
    const auto high_bits = static_cast<unsigned>(_mm256_movemask_epi8(high));
    return static_cast<std::uint64_t>(low_bits) | static_cast<std::uint64_t>(high_bits) << 32;
  }
};

// One load, and each mask a single compare into a mask register.
struct Avx512bwForm {
  __attribute__((target("avx512f,avx512bw"))) static BlockMasks masks(const char* bytes,
                                                                      char mark) {
    const __m512i block = _mm512_loadu_si512(bytes);
    const std::uint64_t returns = of(block, carriage_return);
    BlockMasks masks;
    masks.quotes = of(block, quote);
    masks.returns = returns;
    masks.breaks = returns | of(block, comma);
    masks.line_feeds = of(block, line_feed);
    masks.stops = of(block, end_of_file_byte) | of(block, mark);
    masks.blanks = of(block, blank);
    return masks;
  }
  __attribute__((target("pclmul"))) static std::uint64_t parity(std::uint64_t bits) {
    return carryless_parity(bits);
  }

 private:
  __attribute__((target("avx512f,avx512bw"))) static std::uint64_t of(__m512i block, char byte) {
    return _mm512_cmpeq_epi8_mask(block, _mm512_set1_epi8(byte));
  }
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

// What one block hands on to the next, as bit 0 of a word but for the
// quotes, which fill it: ready to be or'd into the next block's masks.
struct Carry {
  std::uint64_t in_quotes = 0;              // all ones inside quotes
  std::uint64_t after_carriage_return = 0;  // its last byte ends an item with a CR
  std::uint64_t item_at_start = 1;          // an item begins with the next block
  std::uint64_t blanks_so_far = 0;          // the item begun holds only blanks
  std::uint64_t after_closing = 0;          // ...or its closing quote and blanks
};

// The ends of items a block has passed, and where items begin in it: what
// the last item passed begins at is worked out from these once, at the end.
struct PassedEnds {
  std::size_t base = 0;
  std::uint64_t starts = 0;
  std::uint64_t passed = 0;
};

// What the rules make of one block, before the scan decides whether it
// passes: the ends of items, where items begin, and the bytes they would
// have to look at one by one.
struct BlockItems {
  std::uint64_t ends = 0;
  std::uint64_t starts = 0;
  std::uint64_t doubtful = 0;
};

// Where the items of a block begin: after each end, and after the LF that a
// CR ending an item takes with it.
std::uint64_t item_starts(std::uint64_t ends, std::uint64_t taken_feeds, const Carry& carry) {
  return ((ends << 1 | carry.item_at_start) & ~taken_feeds) | taken_feeds << 1;
}

std::uint64_t top_bit(std::uint64_t bits) {
  return bits >> 63;
}

// A block without quotes after a block that leaves none open: no parity and
// no blanks to look at. The carry is that of a block that passes.
BlockItems plain_items(const BlockMasks& masks, const Carry& carry, Carry& next) {
  const std::uint64_t taken_feeds =
      masks.line_feeds & ((masks.returns << 1) | carry.after_carriage_return);
  const BlockItems items{masks.breaks, item_starts(masks.breaks, taken_feeds, carry),
                         masks.stops | (masks.line_feeds & ~taken_feeds)};
  next.item_at_start = top_bit(masks.breaks | taken_feeds);
  // Unknown: the next block takes a quote after the blanks as doubt.
  next.blanks_so_far = 0;
  next.after_carriage_return = top_bit(masks.returns);
  return items;
}

// Any block, quotes and all, in a fixed number of steps.
template <class Form>
BlockItems quoted_items(const BlockMasks& masks, const Carry& carry, Carry& next) {
  const std::uint64_t in_quotes = Form::parity(masks.quotes) ^ carry.in_quotes;
  const std::uint64_t outside = ~in_quotes;
  const std::uint64_t ends = masks.breaks & outside;
  const std::uint64_t returns = masks.returns & outside;
  const std::uint64_t line_feeds = masks.line_feeds & outside;
  const std::uint64_t taken_feeds = line_feeds & ((returns << 1) | carry.after_carriage_return);
  const std::uint64_t starts = item_starts(ends, taken_feeds, carry);
  // Each opening quote must be the first byte but blanks of its item, and
  // blanks and a comma or CR must follow each closing quote.
  bool blanks_run_out = false;
  bool closing_run_out = false;
  const std::uint64_t firsts =
      past_blanks(starts | carry.blanks_so_far, masks.blanks, blanks_run_out);
  const std::uint64_t closing = masks.quotes & outside;
  const std::uint64_t after_closing =
      past_blanks(closing << 1 | carry.after_closing, masks.blanks, closing_run_out);
  const std::uint64_t doubtful = masks.stops | (line_feeds & ~taken_feeds) |
                                 (masks.quotes & in_quotes & ~firsts) |
                                 (after_closing & ~masks.breaks);
  next.item_at_start = top_bit(ends | taken_feeds);
  next.blanks_so_far = blanks_run_out ? 1U : 0U;
  next.in_quotes = 0 - top_bit(in_quotes);
  next.after_closing = (closing_run_out ? 1U : 0U) | top_bit(closing);
  next.after_carriage_return = top_bit(returns);
  return {ends, starts, doubtful};
}

// Whether the item open at `at` holds only blanks so far: the byte before
// its blanks ends an item, or there is none since the scan began `before`
// bytes ahead. Asked only outside quotes, where no end byte before those
// blanks can stand inside quotes. A doubtful byte there (an LF that joins
// lines) would have stopped the scan before.
bool only_blanks_before(const char* at, std::size_t before) {
  for (; before != 0 && at[-1] == blank; --at, --before) {
  }
  if (before == 0) return true;
  const char byte = at[-1];
  return byte == comma || byte == carriage_return || byte == line_feed;
}

// The quotes of a block that open or close a quoted item, one by one in
// order: a quote outside quotes that is not the first byte but blanks of
// its item is a byte of a plain item like any other, and neither opens nor
// closes. The carry must tell exactly whether the item open at the block's
// start holds only blanks.
std::uint64_t marking_quotes(const BlockMasks& masks, const Carry& carry) {
  std::uint64_t marking = 0;
  bool inside = carry.in_quotes != 0;
  for (std::uint64_t rest = masks.quotes; rest != 0; rest &= rest - 1) {
    const std::uint64_t quote_bit = rest & (0 - rest);
    if (inside) {
      marking |= quote_bit;
      inside = false;
      continue;
    }
    // What the quotes before this one make of the bytes up to it.
    const std::uint64_t upto = quote_bit | (quote_bit - 1);
    const std::uint64_t outside = ~(prefix_parity(marking) ^ carry.in_quotes) & upto;
    const std::uint64_t returns = masks.returns & outside;
    const std::uint64_t line_feeds = masks.line_feeds & outside;
    const std::uint64_t taken_feeds = line_feeds & ((returns << 1) | carry.after_carriage_return);
    const std::uint64_t starts = item_starts(masks.breaks & outside, taken_feeds, carry) & upto;
    bool ran_out = false;
    if ((past_blanks(starts | carry.blanks_so_far, masks.blanks, ran_out) & quote_bit) != 0) {
      marking |= quote_bit;
      inside = true;
    }
  }
  return marking;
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

struct Slot {
  std::uint64_t starts;
  std::uint64_t ends;
};

// Where a scan stands between runs of blocks: the blocks passed, the items
// they passed, the carry into the next block, and the starts and ends of
// the last two blocks passed, each in a slot by the block's number. Every
// block passed holds an end, so those two are the last two that held one.
struct ScanState {
  std::size_t block = 0;
  std::size_t count = 0;
  Carry carry;
  std::array<Slot, 2> slots{};
};

// The blocks from `state.block` on, up to the first that does not pass or
// to `blocks`. The loop keeps no more than the carry and the count in its
// registers, and leaves every block it cannot pass to the caller, so that
// the common block's steps stay few.
template <class Form>
void pass_blocks(const char* at, std::size_t blocks, char mark, ScanState& state) {
  Carry carry = state.carry;
  std::size_t count = state.count;
  std::size_t block = state.block;
  std::array<Slot, 2> slots = state.slots;
  for (const char* bytes = at + block * scan_block; block != blocks; ++block, bytes += scan_block) {
    const BlockMasks masks = Form::masks(bytes, mark);
    Carry next = carry;
    const BlockItems items = (masks.quotes | carry.in_quotes | carry.after_closing) == 0
                                 ? plain_items(masks, carry, next)
                                 : quoted_items<Form>(masks, carry, next);
    if (items.doubtful != 0 || items.ends == 0) [[unlikely]]
      break;
    count += static_cast<std::size_t>(std::popcount(items.ends));
    slots[block & 1U] = {items.starts, items.ends};
    carry = next;
  }
  state = {block, count, carry, slots};
}

using PassFunction = void (*)(const char*, std::size_t, char, ScanState&);

#if defined(__x86_64__)
using StoppingForm = Sse2Form;
#else
using StoppingForm = PlainForm;
#endif

// The block a form's loop stopped at, in the form every processor of its
// kind runs: the same masks, as every form makes, the carry told exactly whether the item open at
// its start holds only blanks (a block without quotes leaves that unknown), and only the quotes
// that mark, since quotes inside plain items made doubt where they are bytes like any other.
// `before` bytes of the scan stand ahead of the block.
BlockItems stopping_block(const char* at, std::size_t before, char mark, const Carry& carry,
                          Carry& next) {
  BlockMasks masks = StoppingForm::masks(at, mark);
  if ((masks.quotes | carry.in_quotes | carry.after_closing) == 0) {
    return plain_items(masks, carry, next);
  }
  Carry exact = carry;
  exact.blanks_so_far = carry.in_quotes == 0 && only_blanks_before(at, before) ? 1U : 0U;
  masks.quotes = marking_quotes(masks, exact);
  return quoted_items<StoppingForm>(masks, exact, next);
}

BlockScan scan_through(PassFunction pass, const char* bytes, std::size_t from, std::size_t fill,
                       char mark) {
  const std::size_t blocks = fill - from > scan_block ? (fill - from - 1) / scan_block : 0;
  const char* at = bytes + from;
  ScanState state;
  BlockItems items;
  for (;;) {
    pass(at, blocks, mark, state);
    if (state.block == blocks) break;
    Carry next = state.carry;
    items = stopping_block(at + state.block * scan_block, state.block * scan_block, mark,
                           state.carry, next);
    if (items.doubtful != 0 || items.ends == 0) break;
    state.count += static_cast<std::size_t>(std::popcount(items.ends));
    state.slots[state.block & 1U] = {items.starts, items.ends};
    state.carry = next;
    ++state.block;
  }
  std::size_t block = state.block;
  std::size_t count = state.count;
  const bool ran_out = block == blocks;
  std::size_t stop = from + block * scan_block;
  if (!ran_out) {
    // The items that end before its first doubtful byte.
    const int first_doubt = items.doubtful == 0 ? 64 : std::countr_zero(items.doubtful);
    const std::uint64_t kept =
        first_doubt == 64 ? items.ends : items.ends & ((std::uint64_t{1} << first_doubt) - 1);
    stop += static_cast<std::size_t>(first_doubt % 64);
    count += static_cast<std::size_t>(std::popcount(kept));
    if (kept != 0) state.slots[block++ & 1U] = {items.starts, kept};
  }
  BlockScan scan{count, 0, stop, ran_out};
  if (count != 0) {
    const Slot& last = state.slots[(block - 1) & 1U];
    const Slot& before = state.slots[block & 1U];
    const auto base_of = [&](std::size_t number) { return from + number * scan_block; };
    scan.last_start = last_start(
        {base_of(block - 1), last.starts, last.ends},
        block >= 2 ? PassedEnds{base_of(block - 2), before.starts, before.ends} : PassedEnds{},
        from);
  }
  return scan;
}

void pass_plainly(const char* at, std::size_t blocks, char mark, ScanState& state) {
  pass_blocks<PlainForm>(at, blocks, mark, state);
}

struct Forms {
  std::array<ScanForm, 4> forms{};
  std::size_t count = 0;
};

#if defined(__x86_64__)

// Flattened, so that the masks of the block are made in the loop itself.
__attribute__((flatten)) void pass_sse2(const char* at, std::size_t blocks, char mark,
                                        ScanState& state) {
  pass_blocks<Sse2Form>(at, blocks, mark, state);
}

__attribute__((target("avx2,popcnt,bmi,pclmul"), flatten)) void pass_avx2(const char* at,
                                                                          std::size_t blocks,
                                                                          char mark,
                                                                          ScanState& state) {
  pass_blocks<Avx2Form>(at, blocks, mark, state);
}

__attribute__((target("avx512f,avx512bw,popcnt,bmi,pclmul"), flatten)) void pass_avx512bw(
    const char* at, std::size_t blocks, char mark, ScanState& state) {
  pass_blocks<Avx512bwForm>(at, blocks, mark, state);
}

// What the processor runs, asked once.
Forms forms_of_this_processor() noexcept {
  __builtin_cpu_init();
  const bool scalar_bits = __builtin_cpu_supports("popcnt") && __builtin_cpu_supports("bmi") &&
                           __builtin_cpu_supports("pclmul");
  Forms forms{{ScanForm::plain, ScanForm::sse2}, 2};
  if (!scalar_bits) return forms;
  if (__builtin_cpu_supports("avx2")) forms.forms[forms.count++] = ScanForm::avx2;
  if (__builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512bw")) {
    forms.forms[forms.count++] = ScanForm::avx512bw;
  }
  return forms;
}

#else

Forms forms_of_this_processor() noexcept {
  return {{ScanForm::plain}, 1};
}

#endif

PassFunction function_of(ScanForm form) noexcept {
  switch (form) {
#if defined(__x86_64__)
    case ScanForm::sse2:
      return pass_sse2;
    case ScanForm::avx2:
      return pass_avx2;
    case ScanForm::avx512bw:
      return pass_avx512bw;
#endif
    default:
      return pass_plainly;
  }
}

// Asked for by the first that needs them, which may come before main.
const Forms& forms_here() noexcept {
  static const Forms forms = forms_of_this_processor();
  return forms;
}

// Chosen once, before main, for the processor the program runs on; called
// once for a run of blocks, never for each block.
const PassFunction chosen_pass = function_of(forms_here().forms[forms_here().count - 1]);

}  // namespace

BlockScan scan_blocks(const char* bytes, std::size_t from, std::size_t fill, char mark) {
  return scan_through(chosen_pass, bytes, from, fill, mark);
}

std::span<const ScanForm> scan_forms() {
  return {forms_here().forms.data(), forms_here().count};
}

BlockScan scan_blocks_as(ScanForm form, const char* bytes, std::size_t from, std::size_t fill,
                         char mark) {
  return scan_through(function_of(form), bytes, from, fill, mark);
}

}  // namespace tarvolt
