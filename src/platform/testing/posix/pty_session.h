#pragma once

#include <sys/types.h>
#include <termios.h>

#include <chrono>
#include <functional>
#include <string>
#include <string_view>

namespace tarvolt::platform {

// A child process whose standard input and output are a pseudo-terminal,
// for tests of what a program does on a real terminal. The terminal starts
// without output processing, so the bytes read are the bytes written.
class PtySession {
 public:
  explicit PtySession(int columns = 80, int rows = 24);
  ~PtySession();
  PtySession(const PtySession&) = delete;
  PtySession& operator=(const PtySession&) = delete;

  // Runs `child` in the new process; its return value is the exit code.
  void start(const std::function<int()>& child);

  // Everything the child has written until `marker` appears, or until the
  // timeout; the caller checks what came.
  std::string read_until(std::string_view marker,
                         std::chrono::milliseconds timeout = std::chrono::seconds(10));
  // Everything written until the child closes the terminal or ends.
  std::string read_rest(std::chrono::milliseconds timeout = std::chrono::seconds(10));
  void send(std::string_view bytes) const;
  void signal(int signal_number) const;
  // The exit code, or 128 + the signal that ended the child.
  int wait();

  termios settings() const;
  bool output_pending(std::chrono::milliseconds wait_for);

 private:
  // Takes in what arrives before the deadline; false at the end of the
  // output or at the deadline.
  bool read_more(std::chrono::steady_clock::time_point deadline);

  int master_ = -1;
  int slave_ = -1;
  pid_t child_ = -1;
  std::string seen_;
};

}  // namespace tarvolt::platform
