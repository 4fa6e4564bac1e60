#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <ctime>

#include "platform/posix/posix_host.h"

namespace tarvolt::platform {

namespace {

extern "C" void ignore_break(int /*signal*/) {}

}  // namespace

std::optional<std::string_view> PosixHost::environment(const char* name) {
  const char* value = std::getenv(name);  // NOLINT(concurrency-mt-unsafe): one thread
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
  sigaction(SIGINT, &on_break, nullptr);
  sigaction(SIGQUIT, &on_break, nullptr);

  // A closed pipe on standard output and a file-size limit come back as
  // failed writes, which the program reports, instead of ending it.
  struct sigaction ignore {};
  ignore.sa_handler = SIG_IGN;
  sigemptyset(&ignore.sa_mask);
  sigaction(SIGPIPE, &ignore, nullptr);
  sigaction(SIGXFSZ, &ignore, nullptr);
}

void PosixHost::pause_briefly() {
  const timespec pause{0, 100'000'000};
  nanosleep(&pause, nullptr);
}

void PosixHost::flush_keyboard() {
  tcflush(STDIN_FILENO, TCIFLUSH);
}

void PosixHost::read_key() {
  termios saved{};
  if (tcgetattr(STDIN_FILENO, &saved) != 0) return;
  termios raw = saved;
  // No echo, no line editing, and the break keys arrive as plain bytes.
  raw.c_lflag &= ~static_cast<tcflag_t>(ECHO | ICANON | ISIG | IEXTEN);
  raw.c_cc[VMIN] = 1;
  raw.c_cc[VTIME] = 0;
  if (tcsetattr(STDIN_FILENO, TCSANOW, &raw) == 0) {
    char key = 0;
    while (::read(STDIN_FILENO, &key, 1) < 0 && errno == EINTR) {
    }
  }
  tcsetattr(STDIN_FILENO, TCSANOW, &saved);
}

void PosixHost::exit_process(int return_code) {
  std::_Exit(return_code);
}

}  // namespace tarvolt::platform
