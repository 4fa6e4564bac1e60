#include <unistd.h>

#include <cstdlib>

#include "platform/posix/posix_host.h"

namespace tarvolt::platform {

namespace {

extern "C" void ignore_break(int /*signal*/) {}

}  // namespace

std::optional<std::string_view> PosixHost::environment(const char* name) {
  const char* value = calls_.getenv(name);
  if (value == nullptr) return std::nullopt;
  return std::string_view(value);
}

void PosixHost::install_signal_handlers() {
  // A handler that does nothing, rather than SIG_IGN, so that the terminal's
  // break keys reach a process that looks alive to its shell, and SA_RESTART
  // so that an interrupted read or write simply goes on.
  struct sigaction on_break {};
  on_break.sa_handler = ignore_break;
  sigemptyset(&on_break.sa_mask);
  on_break.sa_flags = SA_RESTART;
  calls_.sigaction(SIGINT, &on_break, nullptr);
  calls_.sigaction(SIGQUIT, &on_break, nullptr);

  // A closed pipe on standard output and a file-size limit come back as
  // failed writes, which the program reports, instead of ending it.
  struct sigaction ignore {};
  ignore.sa_handler = SIG_IGN;
  sigemptyset(&ignore.sa_mask);
  calls_.sigaction(SIGPIPE, &ignore, nullptr);
  calls_.sigaction(SIGXFSZ, &ignore, nullptr);
}

void PosixHost::pause_briefly() {
  const timespec pause{0, 100'000'000};
  calls_.nanosleep(&pause, nullptr);
}

void PosixHost::flush_keyboard() {
  calls_.tcflush(STDIN_FILENO, TCIFLUSH);
}

void PosixHost::read_key() {
  termios saved{};
  if (calls_.tcgetattr(STDIN_FILENO, &saved) != 0) return;
  termios raw = saved;
  // No echo, no line editing, and the break keys arrive as plain bytes.
  raw.c_lflag &= ~static_cast<tcflag_t>(ECHO | ICANON | ISIG | IEXTEN);
  raw.c_cc[VMIN] = 1;
  raw.c_cc[VTIME] = 0;
  if (calls_.tcsetattr(STDIN_FILENO, TCSANOW, &raw) == 0) {
    char key = 0;
    read_retrying(calls_, STDIN_FILENO, &key, 1);
  }
  calls_.tcsetattr(STDIN_FILENO, TCSANOW, &saved);
}

void PosixHost::exit_process(int return_code) {
  std::_Exit(return_code);
}

// Asked of the C++ library, which cannot fail: 0 is a count it cannot tell.
unsigned PosixHost::processor_count() {
  const unsigned count = std::thread::hardware_concurrency();
  return count == 0 ? 1 : count;
}

bool PosixHost::start_thread(std::function<void()> work) {
  for (std::thread& thread : threads_) {
    if (!thread.joinable()) return calls_.start_thread(&thread, &work) == 0;
  }
  return false;
}

void PosixHost::wait_for_threads() {
  for (std::thread& thread : threads_) {
    if (thread.joinable()) thread.join();
  }
}

}  // namespace tarvolt::platform
