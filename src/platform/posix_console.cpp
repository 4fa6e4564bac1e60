#include <sys/ioctl.h>
#include <unistd.h>

#include <cerrno>

#include "platform/posix_host.h"

namespace tarvolt::platform {

bool PosixHost::is_terminal(StandardHandle handle) {
  return isatty(static_cast<int>(handle)) == 1;
}

std::optional<int> PosixHost::terminal_columns() {
  winsize size{};
  if (ioctl(STDOUT_FILENO, TIOCGWINSZ, &size) != 0 || size.ws_col == 0) return std::nullopt;
  return size.ws_col;
}

void PosixHost::write_output(std::string_view bytes) {
  // Straight to the descriptor, so that every byte stands before whatever the
  // process writes next. A failed or short write loses the bytes, nothing more.
  while (!bytes.empty()) {
    const ssize_t written = ::write(STDOUT_FILENO, bytes.data(), bytes.size());
    if (written < 0 && errno == EINTR) continue;
    if (written <= 0) return;
    bytes.remove_prefix(static_cast<std::size_t>(written));
  }
}

}  // namespace tarvolt::platform
