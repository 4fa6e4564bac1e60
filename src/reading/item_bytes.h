#pragma once

// The bytes that mean something of their own in a file read item by item.
namespace tarvolt::item_bytes {

inline constexpr char blank = ' ';
inline constexpr char tab = '\t';
inline constexpr char quote = '"';
inline constexpr char comma = ',';
inline constexpr char carriage_return = '\r';
inline constexpr char line_feed = '\n';
inline constexpr char nul = '\0';
inline constexpr char end_of_file_byte = 0x1A;  // ends the file wherever it stands

}  // namespace tarvolt::item_bytes
