#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace tarvolt {

// A text value: 0 to 32,767 bytes of any value, no terminator, no character
// set conversion anywhere.
using Text = std::string;

inline constexpr std::size_t max_text_length = 32767;

// -1 for true, 0 for false.
using TruthValue = std::int16_t;
inline constexpr TruthValue truth_true = -1;
inline constexpr TruthValue truth_false = 0;

// Joins two texts; a result longer than max_text_length raises 5.
Text join_texts(std::string_view left, std::string_view right);

// Put bytes into a text. The memory for text values running out raises 14,
// as a full text store does: the text cannot be stored.
void copy_text(Text& slot, std::string_view bytes);
void append_text(Text& slot, std::string_view bytes);

}  // namespace tarvolt
