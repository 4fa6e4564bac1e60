#include "platform/windows/windows_host.h"

namespace tarvolt::platform {

namespace {

DWORD std_handle_of(StandardHandle handle) {
  return handle == StandardHandle::input ? STD_INPUT_HANDLE : STD_OUTPUT_HANDLE;
}

// The mode of a console; nothing for a file, a pipe or the NUL device (which
// is a character device too, but has no console mode).
std::optional<DWORD> console_mode(const WindowsCalls& calls, HANDLE handle) {
  DWORD mode = 0;
  if (handle == nullptr || handle == INVALID_HANDLE_VALUE ||
      calls.get_file_type(handle) != FILE_TYPE_CHAR || calls.get_console_mode(handle, &mode) == 0) {
    return std::nullopt;
  }
  return mode;
}

}  // namespace

bool WindowsHost::is_terminal(StandardHandle handle) {
  return console_mode(calls_, calls_.get_std_handle(std_handle_of(handle))).has_value();
}

// Where the console wraps: the width of its screen buffer, which is the
// window's unless the window scrolls sideways.
std::optional<int> WindowsHost::terminal_columns() {
  CONSOLE_SCREEN_BUFFER_INFO information{};
  if (calls_.get_console_screen_buffer_info(calls_.get_std_handle(STD_OUTPUT_HANDLE),
                                            &information) == 0 ||
      information.dwSize.X <= 0) {
    return std::nullopt;
  }
  return information.dwSize.X;
}

void WindowsHost::prepare_output() {
  if (output_prepared_) return;
  output_prepared_ = true;
  HANDLE output = calls_.get_std_handle(STD_OUTPUT_HANDLE);
  const std::optional<DWORD> mode = console_mode(calls_, output);
  if (!mode) return;
  // The legacy console wraps at once at the last column; with terminal
  // processing it waits for the next character, as a terminal does.
  const DWORD wanted = *mode | ENABLE_PROCESSED_OUTPUT | ENABLE_WRAP_AT_EOL_OUTPUT |
                       ENABLE_VIRTUAL_TERMINAL_PROCESSING;
  if (wanted != *mode && calls_.set_console_mode(output, wanted) != 0) saved_output_mode_ = *mode;
}

void WindowsHost::restore_output() {
  if (!saved_output_mode_) return;
  calls_.set_console_mode(calls_.get_std_handle(STD_OUTPUT_HANDLE), *saved_output_mode_);
  saved_output_mode_.reset();
}

// The bytes go out as they are, in the console's code page, with no stdio
// buffer in between. A closed pipe fails the write and loses the rest.
namespace {

void write_all(const WindowsCalls& calls, DWORD standard, std::string_view bytes) {
  HANDLE handle = calls.get_std_handle(standard);
  while (!bytes.empty()) {
    DWORD written = 0;
    const BOOL wrote =
        calls.write_file(handle, bytes.data(), transfer_size(bytes.size()), &written, nullptr);
    if (wrote == 0 || written == 0) return;
    bytes.remove_prefix(written);
  }
}

}  // namespace

void WindowsHost::write_output(std::string_view bytes) {
  prepare_output();
  write_all(calls_, STD_OUTPUT_HANDLE, bytes);
}

void WindowsHost::write_error(std::string_view bytes) {
  write_all(calls_, STD_ERROR_HANDLE, bytes);
}

void WindowsHost::pause_briefly() {
  calls_.sleep(100);
}

void WindowsHost::flush_keyboard() {
  calls_.flush_console_input_buffer(calls_.get_std_handle(STD_INPUT_HANDLE));
}

namespace {

// Keys that are no key of their own on the old system's keyboard.
bool is_modifier(WORD key) {
  switch (key) {
    case VK_SHIFT:
    case VK_CONTROL:
    case VK_MENU:
    case VK_CAPITAL:
    case VK_NUMLOCK:
    case VK_SCROLL:
    case VK_LWIN:
    case VK_RWIN:
      return true;
    default:
      return false;
  }
}

}  // namespace

// One key pressed, read without echo and with Ctrl-C as a plain key; what
// else was typed meanwhile is dropped, so that it reaches no one after us.
void WindowsHost::read_key() {
  HANDLE input = calls_.get_std_handle(STD_INPUT_HANDLE);
  const std::optional<DWORD> saved = console_mode(calls_, input);
  if (!saved) return;
  if (calls_.set_console_mode(input, 0) != 0) {
    calls_.flush_console_input_buffer(input);
    for (;;) {
      INPUT_RECORD record{};
      DWORD count = 0;
      if (calls_.read_console_input(input, &record, 1, &count) == 0 || count == 0) break;
      if (record.EventType == KEY_EVENT && record.Event.KeyEvent.bKeyDown != 0 &&
          !is_modifier(record.Event.KeyEvent.wVirtualKeyCode)) {
        break;
      }
    }
    calls_.flush_console_input_buffer(input);
  }
  calls_.set_console_mode(input, *saved);
}

}  // namespace tarvolt::platform
