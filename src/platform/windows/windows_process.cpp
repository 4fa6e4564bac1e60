#include <forward_list>
#include <new>
#include <string>

#include "platform/windows/windows_host.h"
#include "platform/windows/windows_rewrite_hold.h"
#include "platform/windows/windows_wide_text.h"

namespace tarvolt::platform {

namespace {

// The system ends the process about five seconds after a close event,
// whatever its handler does; a rewrite takes far less.
constexpr DWORD longest_wait_for_a_rewrite = 4000;

// Ctrl-C and Ctrl-Break are taken and dropped; closing the window, logging
// off or shutting down still ends the process, once a rewrite under way has
// ended.
BOOL WINAPI ignore_break(DWORD event) {
  if (event == CTRL_C_EVENT || event == CTRL_BREAK_EVENT) return TRUE;
  wait_for_rewrites(longest_wait_for_a_rewrite);
  return FALSE;
}

// A value handed out stays valid to the end of the process, as the host
// promises, whichever host made it: a list never moves what it holds. A run
// asks for one variable once.
std::string_view kept(std::string value) {
  static std::forward_list<std::string> values;
  values.push_front(std::move(value));
  return values.front();
}

}  // namespace

// The value in the code page it is shown in (output_page()): the ANSI page
// that std::getenv would give shows other letters there. A character that
// page lacks is shown as "?": the value is only ever shown, and the rest of
// it still says what it said. A variable that cannot be read, or memory too
// short to convert it, counts as not set.
std::optional<std::string_view> WindowsHost::environment(const char* name) {
  try {
    const std::string_view ascii_name = name;  // the program's own names, all ASCII
    const std::wstring wide_name(ascii_name.begin(), ascii_name.end());
    SetLastError(ERROR_SUCCESS);
    const std::optional<std::wstring> value = filled_text([&](LPWSTR buffer, DWORD size) {
      return calls_.get_environment_variable(wide_name.c_str(), buffer, size);
    });
    if (!value) {
      // A set but empty variable also gives 0, without an error.
      if (GetLastError() != ERROR_SUCCESS) return std::nullopt;
      return std::string_view();
    }
    std::optional<std::string> bytes = narrowed_for_display(calls_, *value, output_page());
    if (!bytes) return std::nullopt;
    return kept(std::move(*bytes));
  } catch (const std::bad_alloc&) {
    return std::nullopt;
  }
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

// Asked of the C++ library, which cannot fail: 0 is a count it cannot tell.
unsigned WindowsHost::processor_count() {
  const unsigned count = std::thread::hardware_concurrency();
  return count == 0 ? 1 : count;
}

thread_local std::size_t WindowsHost::thread_slot_ = most_threads;

// The thread knows its place, by which it finds its own handles of the
// files it reads. What it runs is kept in the host, so that what starts it
// is small enough to need no memory of its own.
bool WindowsHost::start_thread(std::function<void()> work) {
  for (std::size_t slot = 0; slot < most_threads; ++slot) {
    if (threads_[slot].joinable()) continue;
    works_[slot] = std::move(work);
    std::function<void()> run = [this, slot] {
      thread_slot_ = slot;
      works_[slot]();
      thread_slot_ = most_threads;  // a test's table may run it on the caller's thread
    };
    if (calls_.start_thread(&threads_[slot], &run) != 0) return true;
    works_[slot] = nullptr;
    return false;
  }
  return false;
}

void WindowsHost::wait_for_threads() {
  for (std::size_t slot = 0; slot < most_threads; ++slot) {
    if (threads_[slot].joinable()) threads_[slot].join();
    works_[slot] = nullptr;
  }
}

}  // namespace tarvolt::platform
