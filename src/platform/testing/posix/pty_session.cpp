/*
 * Runs a function in a forked child on a pseudo-terminal and lets the parent play the person at
 * the keyboard. The constructor opens the pair, start forks and leaves the parent with the master
 * side, and send and the read methods work through that side. Output gathers in seen_, from which
 * read_until and read_rest take their results. Call start once, and wait to collect the exit code;
 * the destructor kills and reaps a child not waited for.
 */
#include "platform/testing/posix/pty_session.h"

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <stdexcept>
#include <utility>

namespace tarvolt::platform {

PtySession::PtySession(int columns, int rows) {
  winsize size{};
  size.ws_col = static_cast<unsigned short>(columns);
  size.ws_row = static_cast<unsigned short>(rows);
  if (openpty(&master_, &slave_, nullptr, nullptr, &size) != 0) {
    throw std::runtime_error("openpty failed");
  }
  termios mode{};
  tcgetattr(slave_, &mode);
  // With OPOST on, the terminal could turn "\n" into "\r\n". Echo is left alone, so bytes sent may
  // show up in the output too.
  mode.c_oflag &= ~static_cast<tcflag_t>(OPOST);
  tcsetattr(slave_, TCSANOW, &mode);
}

PtySession::~PtySession() {
  if (child_ > 0) {
    kill(child_, SIGKILL);
    waitpid(child_, nullptr, 0);
  }
  if (master_ >= 0) ::close(master_);
  if (slave_ >= 0) ::close(slave_);
}

void PtySession::start(const std::function<int()>& child) {
  child_ = fork();
  if (child_ < 0) throw std::runtime_error("fork failed");
  if (child_ == 0) {
    // Only a session leader can take a controlling terminal, so setsid must come before TIOCSCTTY.
    // Standard error stays the parent's.
    setsid();
    ioctl(slave_, TIOCSCTTY, 0);
    dup2(slave_, STDIN_FILENO);
    dup2(slave_, STDOUT_FILENO);
    ::close(master_);
    ::close(slave_);
    // _Exit skips the exit handlers and stdio buffers inherited from the parent; the child must
    // flush its own stdio output.
    std::_Exit(child());
  }
  // Only the child holds the terminal now, so its end shows as the end of output.
  ::close(slave_);
  slave_ = -1;
}

bool PtySession::output_pending(std::chrono::milliseconds wait_for) {
  pollfd watch{master_, POLLIN, 0};
  return poll(&watch, 1, static_cast<int>(wait_for.count())) > 0;
}

bool PtySession::read_more(std::chrono::steady_clock::time_point deadline) {
  const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
      deadline - std::chrono::steady_clock::now());
  // A negative time would make poll wait without end, so a passed deadline stops here.
  if (left.count() <= 0 || !output_pending(left)) return false;
  char buffer[4096];
  const ssize_t got = ::read(master_, buffer, sizeof buffer);
  if (got <= 0) return false;  // EIO once the child has closed the terminal
  seen_.append(buffer, static_cast<std::size_t>(got));
  return true;
}

std::string PtySession::read_until(std::string_view marker, std::chrono::milliseconds timeout) {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  // The search covers all of seen_, so a marker split between two reads is still found.
  while (seen_.find(marker) == std::string::npos && read_more(deadline)) {
  }
  const auto end = seen_.find(marker);
  // From "ab> cd" with the marker "> " this takes "ab> " and leaves "cd" for the next call.
  // Without the marker everything is taken.
  const std::size_t taken = end == std::string::npos ? seen_.size() : end + marker.size();
  std::string result = seen_.substr(0, taken);
  seen_.erase(0, taken);
  return result;
}

std::string PtySession::read_rest(std::chrono::milliseconds timeout) {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  while (read_more(deadline)) {
  }
  return std::exchange(seen_, {});
}

void PtySession::send(std::string_view bytes) const {
  if (::write(master_, bytes.data(), bytes.size()) != static_cast<ssize_t>(bytes.size())) {
    throw std::runtime_error("write to the terminal failed");
  }
}

// Call only between start and wait: with child_ at -1, kill addresses every process the caller may
// signal.
void PtySession::signal(int signal_number) const {
  kill(child_, signal_number);
}

int PtySession::wait() {
  int status = 0;
  while (waitpid(child_, &status, 0) < 0 && errno == EINTR) {
  }
  // The process id may be reused once reaped, so the destructor must not kill it.
  child_ = -1;
  // SIGTERM, 15, gives 143.
  if (WIFSIGNALED(status)) return 128 + WTERMSIG(status);
  return WEXITSTATUS(status);
}

termios PtySession::settings() const {
  termios mode{};
  tcgetattr(master_, &mode);  // the settings of the pair, from either side
  return mode;
}

}  // namespace tarvolt::platform
