#include <algorithm>
#include <array>
#include <utility>

#include "platform/windows/windows_failure.h"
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

// The code page a console shows bytes in, its output page; 0 where the
// handle is no console or its page cannot be had.
UINT console_page(const WindowsCalls& calls, HANDLE handle) {
  return console_mode(calls, handle) ? calls.get_console_output_cp() : 0;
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

UINT WindowsHost::output_page() {
  const UINT page = console_page(calls_, calls_.get_std_handle(STD_OUTPUT_HANDLE));
  return page != 0 ? page : calls_.get_oem_code_page();
}

// The bytes go out as they are, with no stdio buffer in between. A closed
// pipe fails the write and loses the rest. These give the error of a
// failure, 0 when all went out.
namespace {

DWORD write_bytes(const WindowsCalls& calls, HANDLE handle, std::string_view bytes) {
  std::size_t taken = 0;
  const std::optional<DWORD> error = write_whole(calls, handle, bytes, taken);
  if (!error) return 0;
  return *error == NO_ERROR ? DWORD{ERROR_DISK_FULL} : *error;
}

// A piece of console output, converted from the console's page.
constexpr std::size_t console_piece = 4096;
using WidePiece = std::array<wchar_t, console_piece>;

// The UTF-16 form of the first bytes of `bytes`, up to a piece, and how many
// bytes it holds. A piece cut inside the text ends before a character that
// the cut would split (no page has one of more than four bytes), unless the
// bytes are not the page's at all: the console would show those as the
// conversion does. Nothing when the page cannot be converted from.
std::optional<std::pair<std::size_t, std::size_t>> widened_piece(const WindowsCalls& calls,
                                                                 UINT page, std::string_view bytes,
                                                                 WidePiece& wide) {
  const std::size_t size = std::min(bytes.size(), console_piece);
  const auto convert = [&](std::size_t taken, DWORD flags) {
    return calls.multi_byte_to_wide_char(page, flags, bytes.data(), static_cast<int>(taken),
                                         wide.data(), static_cast<int>(wide.size()));
  };
  if (size < bytes.size()) {
    for (std::size_t taken = size; taken + 4 > size && taken > 0; --taken) {
      const int length = convert(taken, MB_ERR_INVALID_CHARS);
      if (length > 0) return std::pair{taken, static_cast<std::size_t>(length)};
    }
  }
  const int length = convert(size, 0);
  if (length <= 0) return std::nullopt;
  return std::pair{size, static_cast<std::size_t>(length)};
}

// WriteFile to a console counts what it took in characters, not bytes, on
// Windows 7 with code page 65001 (UTF-8), and the rest would go out twice;
// WriteConsoleW counts UTF-16 units on every version from Windows 7 on. So
// console output is converted from the console's page here, as the console
// itself would convert it, and written as UTF-16, in pieces that need no
// memory of their own.
DWORD write_console(const WindowsCalls& calls, HANDLE handle, UINT page, std::string_view bytes) {
  WidePiece wide{};
  while (!bytes.empty()) {
    const std::optional<std::pair<std::size_t, std::size_t>> piece =
        widened_piece(calls, page, bytes, wide);
    if (!piece) return write_bytes(calls, handle, bytes);
    std::wstring_view text(wide.data(), piece->second);
    while (!text.empty()) {
      DWORD written = 0;
      const BOOL wrote = calls.write_console(handle, text.data(), static_cast<DWORD>(text.size()),
                                             &written, nullptr);
      if (wrote == 0) return GetLastError();
      if (written == 0) return ERROR_DISK_FULL;
      text.remove_prefix(std::min<std::size_t>(written, text.size()));
    }
    bytes.remove_prefix(piece->first);
  }
  return 0;
}

DWORD write_all(const WindowsCalls& calls, DWORD standard, std::string_view bytes) {
  HANDLE handle = calls.get_std_handle(standard);
  const UINT page = console_page(calls, handle);
  if (page == 0) return write_bytes(calls, handle, bytes);
  return write_console(calls, handle, page, bytes);
}

}  // namespace

void WindowsHost::write_output(std::string_view bytes) {
  prepare_output();
  const DWORD error = write_all(calls_, STD_OUTPUT_HANDLE, bytes);
  if (output_error_ == 0) output_error_ = error;
}

std::optional<std::string> WindowsHost::output_failure() {
  if (output_error_ == 0) return std::nullopt;
  return system_words(calls_, output_error_);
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
