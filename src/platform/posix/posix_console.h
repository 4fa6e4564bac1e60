#pragma once

#include <optional>
#include <string_view>

namespace tarvolt::platform::posix_console {

// The console part of PosixHost on plain descriptors, so that it can be
// driven on its own, for instance on a pseudo-terminal.
bool is_terminal(int descriptor);
// The terminal's column count; nothing when it is not a terminal or does not say.
std::optional<int> terminal_columns(int descriptor);
// Writes everything at once with the system call; a failed or short write
// loses the rest of the bytes, nothing more.
void write_all(int descriptor, std::string_view bytes);

}  // namespace tarvolt::platform::posix_console
