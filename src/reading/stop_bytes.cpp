/*
 * Finds the bytes that end a run by turning a block of 64 into a 64-bit mask, whose lowest set bit
 * is the earliest stop. On x86-64 the mask comes from SSE2 or AVX2 compares, elsewhere from the
 * loop over single bytes. The choice is held in chosen_mask, through which both stop_mask and
 * find_stop go. is_stop states the rule for one byte and the two vector functions state it again,
 * so a change to either stop set has to be made in all three.
 */
#include "reading/stop_bytes.h"

#include <bit>

#include "reading/item_bytes.h"

#if defined(__x86_64__)
#include <immintrin.h>
#endif

namespace tarvolt {

namespace {

using namespace item_bytes;

bool is_stop(char byte, StopSet set) {
  if (byte == nul || byte == end_of_file_byte) return true;
  if (set == StopSet::quoted) return byte == quote;
  return byte == comma || byte == carriage_return || byte == line_feed;
}

using MaskFunction = std::uint64_t (*)(const char*, StopSet);

#if defined(__x86_64__)

// SSE2 is part of every x86-64 processor.
std::uint64_t sse2_mask(const char* bytes, StopSet set) {
  const __m128i nul = _mm_setzero_si128();
  const __m128i end_of_file = _mm_set1_epi8(item_bytes::end_of_file_byte);
  const __m128i comma = _mm_set1_epi8(item_bytes::comma);
  const __m128i carriage_return = _mm_set1_epi8(item_bytes::carriage_return);
  const __m128i line_feed = _mm_set1_epi8(item_bytes::line_feed);
  const __m128i quote = _mm_set1_epi8(item_bytes::quote);
  std::uint64_t mask = 0;
  for (std::size_t offset = 0; offset < stop_block; offset += 16) {
    // The load is the unaligned one because find_stop may start a block at any offset.
    const __m128i chunk = _mm_loadu_si128(reinterpret_cast<const __m128i*>(bytes + offset));
    __m128i hits = _mm_or_si128(_mm_cmpeq_epi8(chunk, nul), _mm_cmpeq_epi8(chunk, end_of_file));
    if (set == StopSet::quoted) {
      hits = _mm_or_si128(hits, _mm_cmpeq_epi8(chunk, quote));
    } else {
      hits = _mm_or_si128(hits, _mm_or_si128(_mm_cmpeq_epi8(chunk, comma),
                                             _mm_or_si128(_mm_cmpeq_epi8(chunk, carriage_return),
                                                          _mm_cmpeq_epi8(chunk, line_feed))));
    }
    // A matching byte is 0xFF after the compare, and movemask gathers the top bits of the 16
    // bytes. A comma at bytes[18] is bit 2 of the chunk at offset 16, so it becomes bit 18 of the
    // mask.
    mask |= static_cast<std::uint64_t>(static_cast<unsigned>(_mm_movemask_epi8(hits))) << offset;
  }
  return mask;
}

// The attribute allows AVX2 instructions in this function alone, so it may be called only after
// widest_mask has found the processor able to run them.
__attribute__((target("avx2"))) std::uint64_t avx2_mask(const char* bytes, StopSet set) {
  const __m256i nul = _mm256_setzero_si256();
  const __m256i end_of_file = _mm256_set1_epi8(item_bytes::end_of_file_byte);
  const __m256i comma = _mm256_set1_epi8(item_bytes::comma);
  const __m256i carriage_return = _mm256_set1_epi8(item_bytes::carriage_return);
  const __m256i line_feed = _mm256_set1_epi8(item_bytes::line_feed);
  const __m256i quote = _mm256_set1_epi8(item_bytes::quote);
  std::uint64_t mask = 0;
  for (std::size_t offset = 0; offset < stop_block; offset += 32) {
    const __m256i chunk = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(bytes + offset));
    __m256i hits =
        _mm256_or_si256(_mm256_cmpeq_epi8(chunk, nul), _mm256_cmpeq_epi8(chunk, end_of_file));
    if (set == StopSet::quoted) {
      hits = _mm256_or_si256(hits, _mm256_cmpeq_epi8(chunk, quote));
    } else {
      hits = _mm256_or_si256(
          hits, _mm256_or_si256(_mm256_cmpeq_epi8(chunk, comma),
                                _mm256_or_si256(_mm256_cmpeq_epi8(chunk, carriage_return),
                                                _mm256_cmpeq_epi8(chunk, line_feed))));
    }
    // A hit in the chunk's last byte makes the int from movemask negative. Without the step
    // through unsigned, widening would copy that sign into the upper 32 bits and mark stops that
    // are not there.
    mask |= static_cast<std::uint64_t>(static_cast<unsigned>(_mm256_movemask_epi8(hits))) << offset;
  }
  return mask;
}

MaskFunction widest_mask() {
  __builtin_cpu_init();
  return __builtin_cpu_supports("avx2") ? avx2_mask : sse2_mask;
}

#else

std::uint64_t portable_mask(const char* bytes, StopSet set) {
  return stop_mask_plainly(bytes, stop_block, set);
}

MaskFunction widest_mask() {
  return portable_mask;
}

#endif

// Chosen once, before main, for the processor the program runs on.
const MaskFunction chosen_mask = widest_mask();

}  // namespace

std::uint64_t stop_mask(const char* bytes, StopSet set) {
  return chosen_mask(bytes, set);
}

std::uint64_t stop_mask_plainly(const char* bytes, std::size_t count, StopSet set) {
  std::uint64_t mask = 0;
  // The second bound keeps the shift below 64, beyond which it is undefined.
  for (std::size_t i = 0; i < count && i < stop_block; ++i) {
    if (is_stop(bytes[i], set)) mask |= std::uint64_t{1} << i;
  }
  return mask;
}

std::size_t find_stop(const char* bytes, std::size_t from, std::size_t end, StopSet set) {
  // `from` must not pass `end`, since the unsigned difference would wrap to a huge count. Vector
  // loads happen only while a whole block is left, so they never read beyond `end`.
  for (; end - from >= stop_block; from += stop_block) {
    const std::uint64_t mask = chosen_mask(bytes + from, set);
    if (mask != 0) return from + static_cast<std::size_t>(std::countr_zero(mask));
  }
  // Fewer than 64 bytes are left, perhaps none, which gives a zero mask and so `end`. With `from`
  // 0, `end` 70 and the only stop at 66, the loop moves `from` to 64 and bit 2 here gives 66.
  const std::uint64_t mask = stop_mask_plainly(bytes + from, end - from, set);
  return mask != 0 ? from + static_cast<std::size_t>(std::countr_zero(mask)) : end;
}

}  // namespace tarvolt
