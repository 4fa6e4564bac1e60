#include <deque>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "platform/windows/windows_host.h"

namespace tarvolt::platform {
namespace {

// A console made of the calls the host makes to it: standard input and
// output are each a console or not, with modes that are logged when set.
struct FakeConsole {
  HANDLE input =
      reinterpret_cast<HANDLE>(std::intptr_t{0x10});  // NOLINT(performance-no-int-to-ptr)
  HANDLE output =
      reinterpret_cast<HANDLE>(std::intptr_t{0x20});  // NOLINT(performance-no-int-to-ptr)
  DWORD output_type = FILE_TYPE_CHAR;
  bool output_is_console = true;
  bool input_is_console = true;
  DWORD input_mode = ENABLE_LINE_INPUT | ENABLE_ECHO_INPUT | ENABLE_PROCESSED_INPUT;
  DWORD output_mode = ENABLE_PROCESSED_OUTPUT | ENABLE_WRAP_AT_EOL_OUTPUT;
  SHORT buffer_width = 80;
  std::vector<std::pair<HANDLE, DWORD>> modes_set;
  UINT page = 437;                 // the console's output page; 0: it cannot be told
  bool counts_characters = false;  // WriteFile on Windows 7 in page 65001
  std::string written;             // what went to a file or a pipe
  std::wstring shown;              // what the console shows
  // 1,048,576 bytes, far more than a test writes, so a write is taken whole unless a test lowers
  // this.
  std::size_t most_per_write = 1U << 20U;
  std::deque<INPUT_RECORD> typed;
  std::vector<std::string> log;  // flushes and reads, in order
  PHANDLER_ROUTINE handler = nullptr;

  WindowsCalls calls() {
    WindowsCalls calls;
    calls.get_std_handle = [this](DWORD which) {
      return which == STD_INPUT_HANDLE ? input : output;
    };
    calls.get_file_type = [this](HANDLE handle) {
      return handle == output ? output_type : DWORD{FILE_TYPE_CHAR};
    };
    calls.get_console_mode = [this](HANDLE handle, LPDWORD mode) -> BOOL {
      const bool console = handle == input ? input_is_console : output_is_console;
      if (!console) {
        SetLastError(ERROR_INVALID_HANDLE);
        return FALSE;
      }
      *mode = handle == input ? input_mode : output_mode;
      return TRUE;
    };
    calls.set_console_mode = [this](HANDLE handle, DWORD mode) -> BOOL {
      modes_set.emplace_back(handle, mode);
      (handle == input ? input_mode : output_mode) = mode;
      return TRUE;
    };
    calls.get_console_screen_buffer_info = [this](HANDLE, PCONSOLE_SCREEN_BUFFER_INFO info) {
      if (!output_is_console) return BOOL{FALSE};
      info->dwSize.X = buffer_width;
      info->srWindow.Left = 0;
      info->srWindow.Right = static_cast<SHORT>(buffer_width - 1);
      return BOOL{TRUE};
    };
    calls.get_console_output_cp = [this] { return page; };
    // The console shows bytes as its page has them.
    calls.write_file = [this](HANDLE, LPCVOID bytes, DWORD size, LPDWORD put,
                              LPOVERLAPPED) -> BOOL {
      const auto taken = static_cast<int>(std::min<std::size_t>(size, most_per_write));
      *put = static_cast<DWORD>(taken);
      if (!output_is_console) {
        written.append(static_cast<const char*>(bytes), *put);
        return TRUE;
      }
      std::wstring text(*put, L'\0');
      text.resize(static_cast<std::size_t>(::MultiByteToWideChar(
          page, 0, static_cast<const char*>(bytes), taken, text.data(), taken)));
      shown += text;
      if (counts_characters) *put = static_cast<DWORD>(text.size());
      return TRUE;
    };
    calls.write_console = [this](HANDLE, const VOID* text, DWORD size, LPDWORD put,
                                 LPVOID) -> BOOL {
      if (!output_is_console) return FALSE;
      *put = static_cast<DWORD>(std::min<std::size_t>(size, most_per_write));
      shown.append(static_cast<const wchar_t*>(text), *put);
      return TRUE;
    };
    calls.flush_console_input_buffer = [this](HANDLE) {
      log.emplace_back("flush");
      return BOOL{TRUE};
    };
    calls.read_console_input = [this](HANDLE, PINPUT_RECORD record, DWORD, LPDWORD count) {
      if (typed.empty()) return BOOL{FALSE};
      *record = typed.front();
      typed.pop_front();
      *count = 1;
      log.emplace_back("read");
      return BOOL{TRUE};
    };
    calls.set_console_ctrl_handler = [this](PHANDLER_ROUTINE routine, BOOL add) {
      if (add != 0) handler = routine;
      return BOOL{TRUE};
    };
    return calls;
  }
};

INPUT_RECORD key(WORD virtual_key, bool down) {
  // The record starts zeroed, so the character and the repeat count stay 0 and only the key code
  // and the down flag tell one record from another.
  INPUT_RECORD record{};
  record.EventType = KEY_EVENT;
  record.Event.KeyEvent.bKeyDown = down ? TRUE : FALSE;
  record.Event.KeyEvent.wVirtualKeyCode = virtual_key;
  return record;
}

TEST(WindowsConsole, AConsoleIsToldFromFilesPipesAndTheNulDevice) {
  struct Case {
    const char* what;
    DWORD type;
    bool console_mode;
    bool terminal;
  };
  // The NUL device is of type FILE_TYPE_CHAR just as a console is; only the failing
  // get_console_mode sets it apart. Input stays a console throughout, which shows that each handle
  // is judged by itself.
  const Case cases[] = {
      {"console", FILE_TYPE_CHAR, true, true},
      {"NUL device", FILE_TYPE_CHAR, false, false},
      {"file", FILE_TYPE_DISK, false, false},
      {"pipe", FILE_TYPE_PIPE, false, false},
  };
  for (const Case& c : cases) {
    FakeConsole console;
    console.output_type = c.type;
    console.output_is_console = c.console_mode;
    WindowsHost host(console.calls());
    EXPECT_EQ(host.is_terminal(StandardHandle::output), c.terminal) << c.what;
    EXPECT_TRUE(host.is_terminal(StandardHandle::input)) << c.what;
  }
}

TEST(WindowsConsole, ColumnsAreTheWidthWhereTheConsoleWraps) {
  FakeConsole console;
  console.buffer_width = 132;
  WindowsHost host(console.calls());
  EXPECT_EQ(host.terminal_columns(), 132);
  // The same host is asked again after the change, so a width remembered from the first call would
  // fail here.
  console.output_is_console = false;
  EXPECT_EQ(host.terminal_columns(), std::nullopt);
}

TEST(WindowsConsole, OutputTurnsOnTerminalProcessingOnceAndGoesOutWhole) {
  FakeConsole console;
  console.most_per_write = 3;  // the console takes a few bytes at a time
  WindowsHost host(console.calls());
  host.write_output("Welkom\r\n\xB0\x1A");
  host.write_output("!");
  EXPECT_EQ(console.shown, L"Welkom\r\n\u2591\x1A!");  // as page 437 has them
  ASSERT_EQ(console.modes_set.size(), 1U);
  EXPECT_EQ(console.modes_set[0].first, console.output);
  EXPECT_EQ(console.modes_set[0].second, DWORD{ENABLE_PROCESSED_OUTPUT | ENABLE_WRAP_AT_EOL_OUTPUT |
                                               ENABLE_VIRTUAL_TERMINAL_PROCESSING});
}

// WriteFile on a console of Windows 7 in page 65001 counts characters, not
// bytes, so that the bytes after the first character of more than one would
// be sent again. The console shows the text once, in every page, also where
// a character stands across the pieces it is written in.
TEST(WindowsConsole, AConsoleShowsTheTextOnceInItsPage) {
  struct Case {
    UINT page;
    std::string bytes;
    std::wstring shown;
  };
  const std::string long_line = std::string(4095, 'a') + "\xC3\xA9\r\n";  // across 4096
  const Case cases[] = {
      {CP_UTF8, "caf\xC3\xA9\r\n", L"caf\u00E9\r\n"},
      {1252, "caf\xE9\r\n", L"caf\u00E9\r\n"},
      {437, "caf\x82\r\n", L"caf\u00E9\r\n"},
      {CP_UTF8, long_line, std::wstring(4095, L'a') + L"\u00E9\r\n"},
      {CP_UTF8, "caf\x82\r\n", L"caf\uFFFD\r\n"},  // no UTF-8: as the console shows it
      {932, "\x93\xFA\x96\x7B", L"\u65E5\u672C"},
  };
  for (const Case& c : cases) {
    for (const bool counts_characters : {false, true}) {
      FakeConsole console;
      console.page = c.page;
      console.counts_characters = counts_characters;
      WindowsHost host(console.calls());
      host.write_output(c.bytes);
      EXPECT_EQ(console.shown, c.shown) << c.page << " " << c.bytes.size();
    }
  }
}

// Where the console's page cannot be told, the bytes go to it as they are.
TEST(WindowsConsole, AConsoleOfAnUnknownPageTakesTheBytes) {
  FakeConsole console;
  console.page = 0;
  std::string sent;
  WindowsCalls calls = console.calls();
  calls.write_file = [&sent](HANDLE, LPCVOID bytes, DWORD size, LPDWORD put, LPOVERLAPPED) {
    sent.append(static_cast<const char*>(bytes), size);
    *put = size;
    return BOOL{TRUE};
  };
  WindowsHost host(std::move(calls));
  host.write_output("caf\x82\r\n");
  EXPECT_EQ(sent, "caf\x82\r\n");
  EXPECT_TRUE(console.shown.empty());
}

TEST(WindowsConsole, RedirectedOutputKeepsEveryModeAsItIs) {
  FakeConsole console;
  console.output_type = FILE_TYPE_PIPE;
  console.output_is_console = false;
  WindowsHost host(console.calls());
  host.write_output("report\r\n");
  EXPECT_EQ(console.written, "report\r\n");
  EXPECT_TRUE(console.modes_set.empty());
}

TEST(WindowsConsole, TheKeyPromptTakesOneRealKeyWithoutEchoAndPutsTheModeBack) {
  FakeConsole console;
  const DWORD before = console.input_mode;
  // Shift down, A up and A down take the three reads in the expected log; the read of A down ends
  // the prompt, so B is never read.
  console.typed = {key(VK_SHIFT, true), key('A', false), key('A', true), key('B', true)};
  WindowsHost host(console.calls());
  host.read_key();
  // Shift alone and a key let go are no key press; 'B' is left for no one.
  EXPECT_EQ(console.log, (std::vector<std::string>{"flush", "read", "read", "read", "flush"}));
  ASSERT_EQ(console.modes_set.size(), 2U);
  EXPECT_EQ(console.modes_set[0].second, DWORD{0});  // no echo, no line, Ctrl-C a plain key
  EXPECT_EQ(console.modes_set[1].second, before);
  EXPECT_EQ(console.input_mode, before);
}

TEST(WindowsConsole, TheKeyPromptWithoutAConsoleReturnsAtOnce) {
  FakeConsole console;
  console.input_is_console = false;
  // A key is waiting, so an empty log means that the host did not read it, not that there was
  // nothing to read.
  console.typed = {key('A', true)};
  WindowsHost host(console.calls());
  host.read_key();
  EXPECT_TRUE(console.log.empty());
  EXPECT_TRUE(console.modes_set.empty());
}

TEST(WindowsConsole, TheBreakKeysAreTakenAndOtherEventsLeftToWindows) {
  FakeConsole console;
  WindowsHost host(console.calls());
  host.install_signal_handlers();
  ASSERT_NE(console.handler, nullptr);
  EXPECT_EQ(console.handler(CTRL_C_EVENT), TRUE);
  EXPECT_EQ(console.handler(CTRL_BREAK_EVENT), TRUE);
  // FALSE from a control handler passes the event on to the next one, in the end to the system's
  // default handling.
  EXPECT_EQ(console.handler(CTRL_CLOSE_EVENT), FALSE);
  EXPECT_EQ(console.handler(CTRL_LOGOFF_EVENT), FALSE);
}

}  // namespace
}  // namespace tarvolt::platform
