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

// What the rules make of one block, before the scan decides whether it
// passes: the ends of items, and the bytes they would have to look at one
// by one.
struct BlockItems {
  std::uint64_t ends = 0;
  std::uint64_t doubtful = 0;
};

// Where the items of a block begin: after each end, and after the LF that a
// CR ending an item takes with it; bit 0 when one begins with the block.
std::uint64_t item_starts(std::uint64_t ends, std::uint64_t taken_feeds, std::uint64_t at_start) {
  return ((ends << 1 | at_start) & ~taken_feeds) | taken_feeds << 1;
}

std::uint64_t top_bit(std::uint64_t bits) {
  return bits >> 63;
}

std::uint64_t lowest(std::uint64_t bits) {
  return bits & (0 - bits);
}

// The bits above the one set in `bit`.
std::uint64_t above(std::uint64_t bit) {
  return ~(bit | (bit - 1));
}

// Where items may have their first byte but blanks: after every comma, CR
// and LF that a CR takes, outside quotes or not, with the item open at the
// block's start when the carry begins one or `blanks_so_far` tells that it
// holds only blanks so far. Those after one inside quotes are never a quote
// outside quotes, so that they need no parity: blanks lead from them at
// most to the closing quote, and where the block holds none, no quote
// follows at all. `ran_out` tells whether blanks from one went on to the
// block's end.
struct Firsts {
  std::uint64_t bits = 0;
  bool ran_out = false;
};

Firsts firsts_of(const BlockMasks& masks, const Carry& carry, std::uint64_t blanks_so_far) {
  const std::uint64_t taken_feeds =
      masks.line_feeds & ((masks.returns << 1) | carry.after_carriage_return);
  const std::uint64_t starts = item_starts(masks.breaks, taken_feeds, carry.item_at_start);
  Firsts firsts;
  firsts.bits = past_blanks(starts | blanks_so_far, masks.blanks, firsts.ran_out);
  return firsts;
}

// Any block, in a fixed number of steps, with `quotes` taken as the quotes
// that open and close its quoted items.
template <class Form>
BlockItems block_items(const BlockMasks& masks, std::uint64_t quotes, const Firsts& firsts,
                       const Carry& carry, Carry& next) {
  const std::uint64_t in_quotes = Form::parity(quotes) ^ carry.in_quotes;
  const std::uint64_t outside = ~in_quotes;
  const std::uint64_t ends = masks.breaks & outside;
  // An LF outside quotes after a CR: that CR stands outside quotes too.
  const std::uint64_t line_feeds = masks.line_feeds & outside;
  const std::uint64_t taken_feeds =
      line_feeds & ((masks.returns << 1) | carry.after_carriage_return);
  // Each opening quote must be the first byte but blanks of its item, and
  // blanks and a comma or CR must follow each closing quote.
  bool closing_run_out = false;
  const std::uint64_t closing = quotes & outside;
  const std::uint64_t after_closing =
      past_blanks(closing << 1 | carry.after_closing, masks.blanks, closing_run_out);
  const std::uint64_t doubtful = masks.stops | (line_feeds & ~taken_feeds) |
                                 (quotes & in_quotes & ~firsts.bits) |
                                 (after_closing & ~masks.breaks);
  next.item_at_start = top_bit(ends | taken_feeds);
  // Blanks to the block's end from a start inside quotes end there inside quotes.
  next.blanks_so_far = (firsts.ran_out ? 1U : 0U) & ~top_bit(in_quotes);
  next.in_quotes = 0 - top_bit(in_quotes);
  next.after_closing = (closing_run_out ? 1U : 0U) | top_bit(closing);
  next.after_carriage_return = top_bit(masks.returns & outside);
  return {ends, doubtful};
}

// The quotes of a block that open or close a quoted item, in order: outside
// quotes, a quote opens only as the first byte but blanks of its item, and
// any other is a byte of a plain item like any other; inside, the next
// quote closes. The carry must tell exactly whether the item open at the
// block's start holds only blanks.
std::uint64_t marking_quotes(const BlockMasks& masks, const Carry& carry) {
  const std::uint64_t firsts = firsts_of(masks, carry, carry.blanks_so_far).bits;
  std::uint64_t marking = 0;
  std::uint64_t rest = masks.quotes;
  for (bool inside = carry.in_quotes != 0; rest != 0; inside = !inside) {
    const std::uint64_t next = lowest(inside ? rest : rest & firsts);
    if (next == 0) break;
    marking |= next;
    rest &= above(next);
  }
  return marking;
}

// A block without quotes after a block that leaves none open: no parity and
// no blanks to look at. The carry is that of a block that passes, but for
// whether the item open at its end holds only blanks, left unknown.
BlockItems plain_items(const BlockMasks& masks, const Carry& carry, Carry& next) {
  const std::uint64_t taken_feeds =
      masks.line_feeds & ((masks.returns << 1) | carry.after_carriage_return);
  next.item_at_start = top_bit(masks.breaks | taken_feeds);
  next.blanks_so_far = 0;
  next.after_carriage_return = top_bit(masks.returns);
  return {masks.breaks, masks.stops | (masks.line_feeds ^ taken_feeds)};
}

// The first byte but blanks from the block's start: where a quote opens
// when the item open there holds only blanks so far.
std::uint64_t first_after_blanks(const BlockMasks& masks) {
  return (masks.blanks + 1) & ~masks.blanks;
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

// Where a scan stands between runs of blocks: the blocks passed, the items
// they passed, the carry into the next block, and the ends of the last two
// blocks passed (every block passed holds an end, so those two are the last
// two that held one).
struct ScanState {
  std::size_t block = 0;
  std::size_t count = 0;
  Carry carry;
  std::array<std::uint64_t, 2> ends{};  // by the block's number
};

// The blocks from `state.block` on, up to the first that does not pass or
// to `blocks`, in two loops by what the block before leaves open, each of
// which keeps no more than the carry, the count and the last two blocks'
// ends in its registers. Every block it cannot pass is left to the caller,
// so that the common block's steps stay few.
// Whether a quote of a block after one that leaves no quote open may open a
// quoted item, taking the item open at the block's start to hold only
// blanks, as it may. Where none may, every quote of the block is a byte of
// a plain item.
bool may_open(const BlockMasks& masks, const Carry& carry) {
  return (masks.quotes &
          (firsts_of(masks, carry, carry.blanks_so_far).bits | first_after_blanks(masks))) != 0;
}

template <class Form>
void pass_blocks(const char* at, std::size_t blocks, char mark, ScanState& state) {
  Carry carry = state.carry;
  std::size_t count = state.count;
  std::size_t block = state.block;
  std::array<std::uint64_t, 2> ends = state.ends;
  const char* bytes = at + block * scan_block;
  // Takes the block's items and its carry on: false where it does not pass.
  const auto passes = [&](const BlockItems& items, const Carry& next) {
    if (items.doubtful != 0 || items.ends == 0) [[unlikely]]
      return false;
    count += static_cast<std::size_t>(std::popcount(items.ends));
    ends[block & 1U] = items.ends;
    carry = next;
    return true;
  };
  const auto stop = [&] { state = {block, count, carry, ends}; };
  while (block != blocks) {
    // Blocks after one that leaves no quote open: most hold none that opens,
    // and take the few steps of a block without quotes.
    for (; block != blocks && (carry.in_quotes | carry.after_closing) == 0;
         ++block, bytes += scan_block) {
      const BlockMasks masks = Form::masks(bytes, mark);
      Carry next = carry;
      const BlockItems items =
          masks.quotes != 0 && may_open(masks, carry)
              ? block_items<Form>(masks, masks.quotes, firsts_of(masks, carry, carry.blanks_so_far),
                                  carry, next)
              : plain_items(masks, carry, next);
      if (!passes(items, next)) return stop();
    }
    // Blocks after one that leaves a quote open, up to one that leaves none
    // open and is followed by one without quotes.
    for (; block != blocks; ++block, bytes += scan_block) {
      const BlockMasks masks = Form::masks(bytes, mark);
      if ((masks.quotes | carry.in_quotes | carry.after_closing) == 0) break;
      Carry next = carry;
      const BlockItems items = block_items<Form>(
          masks, masks.quotes, firsts_of(masks, carry, carry.blanks_so_far), carry, next);
      if (!passes(items, next)) return stop();
    }
  }
  stop();
}

// The block a form's loop stopped at, looked at once more with its own
// masks: the carry told exactly whether the item open at its start holds
// only blanks (a block without quotes leaves that unknown), and only the
// quotes that open or close, since a quote inside a plain item made doubt
// where it is a byte like any other. `before` bytes of the scan stand ahead
// of the block.
template <class Form>
BlockItems second_look(const char* at, std::size_t before, char mark, const Carry& carry,
                       Carry& next) {
  const BlockMasks masks = Form::masks(at, mark);
  if ((masks.quotes | carry.in_quotes | carry.after_closing) == 0) {
    return plain_items(masks, carry, next);
  }
  Carry exact = carry;
  exact.blanks_so_far = carry.in_quotes == 0 && only_blanks_before(at, before) ? 1U : 0U;
  return block_items<Form>(masks, marking_quotes(masks, exact),
                           firsts_of(masks, exact, exact.blanks_so_far), exact, next);
}

// Where the last item passed begins: after the end before its own, and the
// LF a CR there takes with it, or at `from` when it is the first.
std::size_t last_start(const char* bytes, std::size_t from, const ScanState& state) {
  const std::size_t last_base = from + (state.block - 1) * scan_block;
  const std::uint64_t last_ends = state.ends[(state.block - 1) & 1U];
  const std::uint64_t ends_before = state.block >= 2 ? state.ends[state.block & 1U] : 0;
  const std::uint64_t before_last = last_ends ^ std::bit_floor(last_ends);
  std::size_t end = 0;
  if (before_last != 0) {
    end = last_base + static_cast<std::size_t>(highest(before_last));
  } else if (ends_before != 0) {
    end = last_base - scan_block + static_cast<std::size_t>(highest(ends_before));
  } else {
    return from;
  }
  const bool takes_feed = bytes[end] == carriage_return && bytes[end + 1] == line_feed;
  return end + (takes_feed ? 2 : 1);
}

// The pass through the blocks, and the second look at a block it stops at,
// in one form.
struct FormFunctions {
  void (*pass)(const char*, std::size_t, char, ScanState&);
  BlockItems (*second_look)(const char*, std::size_t, char, const Carry&, Carry&);
};

BlockScan scan_through(const FormFunctions& form, const char* bytes, std::size_t from,
                       std::size_t fill, char mark) {
  const std::size_t blocks = fill - from > scan_block ? (fill - from - 1) / scan_block : 0;
  const char* at = bytes + from;
  ScanState state;
  BlockItems items;
  for (;;) {
    form.pass(at, blocks, mark, state);
    if (state.block == blocks) break;
    Carry next = state.carry;
    items = form.second_look(at + state.block * scan_block, state.block * scan_block, mark,
                             state.carry, next);
    if (items.doubtful != 0 || items.ends == 0) break;
    state.count += static_cast<std::size_t>(std::popcount(items.ends));
    state.ends[state.block & 1U] = items.ends;
    state.carry = next;
    ++state.block;
  }
  const bool ran_out = state.block == blocks;
  std::size_t stop = from + state.block * scan_block;
  if (!ran_out) {
    // The items that end before its first doubtful byte.
    const int first_doubt = items.doubtful == 0 ? 64 : std::countr_zero(items.doubtful);
    const std::uint64_t kept =
        first_doubt == 64 ? items.ends : items.ends & ((std::uint64_t{1} << first_doubt) - 1);
    stop += static_cast<std::size_t>(first_doubt % 64);
    if (kept != 0) {
      state.count += static_cast<std::size_t>(std::popcount(kept));
      state.ends[state.block++ & 1U] = kept;
    }
  }
  BlockScan scan{state.count, 0, stop, ran_out};
  if (state.count != 0) scan.last_start = last_start(bytes, from, state);
  return scan;
}

void pass_plainly(const char* at, std::size_t blocks, char mark, ScanState& state) {
  pass_blocks<PlainForm>(at, blocks, mark, state);
}

BlockItems look_plainly(const char* at, std::size_t before, char mark, const Carry& carry,
                        Carry& next) {
  return second_look<PlainForm>(at, before, mark, carry, next);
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

__attribute__((flatten)) BlockItems look_sse2(const char* at, std::size_t before, char mark,
                                              const Carry& carry, Carry& next) {
  return second_look<Sse2Form>(at, before, mark, carry, next);
}

__attribute__((target("avx2,popcnt,bmi,pclmul"), flatten)) void pass_avx2(const char* at,
                                                                          std::size_t blocks,
                                                                          char mark,
                                                                          ScanState& state) {
  pass_blocks<Avx2Form>(at, blocks, mark, state);
}

__attribute__((target("avx2,popcnt,bmi,pclmul"), flatten)) BlockItems look_avx2(
    const char* at, std::size_t before, char mark, const Carry& carry, Carry& next) {
  return second_look<Avx2Form>(at, before, mark, carry, next);
}

__attribute__((target("avx512f,avx512bw,popcnt,bmi,pclmul"), flatten)) void pass_avx512bw(
    const char* at, std::size_t blocks, char mark, ScanState& state) {
  pass_blocks<Avx512bwForm>(at, blocks, mark, state);
}

__attribute__((target("avx512f,avx512bw,popcnt,bmi,pclmul"), flatten)) BlockItems look_avx512bw(
    const char* at, std::size_t before, char mark, const Carry& carry, Carry& next) {
  return second_look<Avx512bwForm>(at, before, mark, carry, next);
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

FormFunctions functions_of(ScanForm form) noexcept {
  switch (form) {
#if defined(__x86_64__)
    case ScanForm::sse2:
      return {pass_sse2, look_sse2};
    case ScanForm::avx2:
      return {pass_avx2, look_avx2};
    case ScanForm::avx512bw:
      return {pass_avx512bw, look_avx512bw};
#endif
    default:
      return {pass_plainly, look_plainly};
  }
}

// Asked for by the first that needs them, which may come before main.
const Forms& forms_here() noexcept {
  static const Forms forms = forms_of_this_processor();
  return forms;
}

// Chosen once, before main, for the processor the program runs on; the pass
// is called once for a run of blocks, never for each block.
const FormFunctions chosen_form = functions_of(forms_here().forms[forms_here().count - 1]);

}  // namespace

BlockScan scan_blocks(const char* bytes, std::size_t from, std::size_t fill, char mark) {
  return scan_through(chosen_form, bytes, from, fill, mark);
}

std::span<const ScanForm> scan_forms() {
  return {forms_here().forms.data(), forms_here().count};
}

BlockScan scan_blocks_as(ScanForm form, const char* bytes, std::size_t from, std::size_t fill,
                         char mark) {
  return scan_through(functions_of(form), bytes, from, fill, mark);
}

}  // namespace tarvolt
