#pragma once

#include <cstddef>
#include <cstdint>

namespace tarvolt {

// The bytes that end a run of an item's bytes: for a plain item the comma,
// CR, LF and NUL; inside quotes the double quote and NUL. 0x1A, which ends
// the file wherever it stands, is a stop in both.
enum class StopSet : std::uint8_t { plain, quoted };

inline constexpr std::size_t stop_block = 64;

// Bit i is set when bytes[i] is a stop of `set`; `bytes` holds stop_block
// bytes. The machine's widest vector instructions do the work.
std::uint64_t stop_mask(const char* bytes, StopSet set);

// The same, a byte at a time: the rule the vector forms must agree with.
std::uint64_t stop_mask_plainly(const char* bytes, std::size_t count, StopSet set);

// The offset of the first stop of `set` in bytes[from, end), or `end`.
std::size_t find_stop(const char* bytes, std::size_t from, std::size_t end, StopSet set);

}  // namespace tarvolt
