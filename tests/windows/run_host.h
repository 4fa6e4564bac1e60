#pragma once

// The whole program on the Windows host, its output kept and its end coming
// back to the test, for the tests of whole runs.

#include <string>
#include <string_view>

#include "platform/host_wrapper.h"
#include "platform/testing/memory_host.h"
#include "platform/windows/windows_host.h"
#include "runlife/start_up.h"

namespace tarvolt::platform::windows_testing {

// The Windows host with its output kept, no terminal, and an end that comes
// back to the test. NO87 is read through the table.
class RunHost : public HostWrapper {
 public:
  using HostWrapper::HostWrapper;
  bool is_terminal(StandardHandle /*handle*/) override { return false; }
  std::optional<int> terminal_columns() override { return std::nullopt; }
  void write_output(std::string_view bytes) override { output += bytes; }
  [[noreturn]] void exit_process(int return_code) override { throw ProcessExit{return_code}; }

  std::string output;
};

struct RunResult {
  int code = -1;
  std::string output;
};

inline RunResult run_program(Win32Calls calls) {
  WindowsHost windows(std::move(calls));
  RunHost host(windows);
  try {
    start_up(host);
  } catch (const ProcessExit& exit) {
    return {exit.code, host.output};
  }
  return {};
}

}  // namespace tarvolt::platform::windows_testing
