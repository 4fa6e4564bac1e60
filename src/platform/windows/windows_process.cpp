#include <cstdlib>

#include "platform/windows/windows_host.h"

namespace tarvolt::platform {

namespace {

// Ctrl-C and Ctrl-Break are taken and dropped; closing the window or logging
// off still ends the process as usual.
BOOL WINAPI ignore_break(DWORD event) {
  return event == CTRL_C_EVENT || event == CTRL_BREAK_EVENT ? TRUE : FALSE;
}

}  // namespace

std::optional<std::string_view> WindowsHost::environment(const char* name) {
  const char* value = std::getenv(name);  // NOLINT(concurrency-mt-unsafe): one thread
  if (value == nullptr) return std::nullopt;
  return std::string_view(value);
}

void WindowsHost::install_signal_handlers() {
  calls_.set_console_ctrl_handler(ignore_break, TRUE);
  // A drive that is not ready or a medium that is unknown comes back as a
  // failed call, which the program reports, instead of a box on the screen
  // that waits for someone to answer it.
  SetErrorMode(SEM_FAILCRITICALERRORS | SEM_NOOPENFILEERRORBOX);
}

void WindowsHost::exit_process(int return_code) {
  restore_output();
  ExitProcess(static_cast<UINT>(return_code));
}

}  // namespace tarvolt::platform
