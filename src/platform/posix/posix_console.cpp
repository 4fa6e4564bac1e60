#include <unistd.h>

#include <cerrno>

#include "platform/out_of_memory.h"
#include "platform/plain_ascii.h"
#include "platform/posix/posix_host.h"

namespace tarvolt::platform {

bool PosixHost::is_terminal(StandardHandle handle) {
  return calls_.isatty(static_cast<int>(handle)) == 1;
}

std::optional<int> PosixHost::terminal_columns() {
  winsize size{};
  if (calls_.get_window_size(STDOUT_FILENO, &size) != 0 || size.ws_col == 0) return std::nullopt;
  return size.ws_col;
}

// No stdio buffer in between, so that every byte stands before whatever the
// process writes next. A closed pipe comes back as EPIPE, since the process
// ignores SIGPIPE; a failed or short write loses the rest of the bytes,
// nothing more. Gives the errno of a failure, 0 when all went out.
namespace {

int write_all(const PosixCalls& calls, int descriptor, std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t written = calls.write(descriptor, bytes.data(), bytes.size());
    if (written < 0 && errno == EINTR) continue;
    if (written < 0) return errno;
    if (written == 0) return ENOSPC;  // a write that takes nothing has no room
    bytes.remove_prefix(static_cast<std::size_t>(written));
  }
  return 0;
}

}  // namespace

void PosixHost::write_output(std::string_view bytes) {
  const int error = write_all(calls_, STDOUT_FILENO, bytes);
  if (output_error_ == 0) output_error_ = error;
}

std::optional<std::string> PosixHost::output_failure() {
  if (output_error_ == 0) return std::nullopt;
  const char* words = calls_.strerror(output_error_);
  if (words == nullptr) return std::nullopt;
  return unless_out_of_memory(std::optional<std::string>(), [&] {
    return std::optional<std::string>(plain_ascii(std::string_view(words)));
  });
}

void PosixHost::write_error(std::string_view bytes) {
  write_all(calls_, STDERR_FILENO, bytes);
}

}  // namespace tarvolt::platform
