#include "platform/posix/posix_console.h"

#include <sys/ioctl.h>
#include <unistd.h>

#include <cerrno>

#include "platform/posix/posix_host.h"

namespace tarvolt::platform {

bool posix_console::is_terminal(int descriptor) {
  return isatty(descriptor) == 1;
}

std::optional<int> posix_console::terminal_columns(int descriptor) {
  winsize size{};
  if (ioctl(descriptor, TIOCGWINSZ, &size) != 0 || size.ws_col == 0) return std::nullopt;
  return size.ws_col;
}

void posix_console::write_all(int descriptor, std::string_view bytes) {
  // No stdio buffer in between, so that every byte stands before whatever the
  // process writes next. A closed pipe comes back as EPIPE, since the process
  // ignores SIGPIPE.
  while (!bytes.empty()) {
    const ssize_t written = ::write(descriptor, bytes.data(), bytes.size());
    if (written < 0 && errno == EINTR) continue;
    if (written <= 0) return;
    bytes.remove_prefix(static_cast<std::size_t>(written));
  }
}

bool PosixHost::is_terminal(StandardHandle handle) {
  return posix_console::is_terminal(static_cast<int>(handle));
}

std::optional<int> PosixHost::terminal_columns() {
  return posix_console::terminal_columns(STDOUT_FILENO);
}

void PosixHost::write_output(std::string_view bytes) {
  posix_console::write_all(STDOUT_FILENO, bytes);
}

}  // namespace tarvolt::platform
