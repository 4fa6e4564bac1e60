#include "platform/windows/windows_wide_text.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include <gtest/gtest.h>

#include "platform/testing/windows/windows_test_drive.h"
#include "platform/windows/windows_host.h"

namespace tarvolt::platform {
namespace {

using windows_testing::give_text;
using windows_testing::TestDrive;

bool is_utf8(UINT page) {
  return page == CP_UTF8;
}

// A table whose OEM page is `page`, with the real conversions but for UTF-8,
// which the "UTF-8 worldwide" setting makes the OEM page: there the calls
// refuse what Windows refuses for 65001, any flag but the one that reports
// broken text, and a default character or its flag (ERROR_INVALID_FLAGS,
// ERROR_INVALID_PARAMETER).
WindowsCalls with_oem_page(UINT page, WindowsCalls calls = {}) {
  calls.get_oem_code_page = [page] { return page; };
  const auto page_of = [page](UINT asked) { return asked == CP_OEMCP ? page : asked; };
  calls.multi_byte_to_wide_char = [page_of](UINT asked, DWORD flags, LPCCH bytes, int size,
                                            LPWSTR text, int length) {
    const UINT used = page_of(asked);
    if (is_utf8(used) && (flags & ~DWORD{MB_ERR_INVALID_CHARS}) != 0) {
      SetLastError(ERROR_INVALID_FLAGS);
      return 0;
    }
    return ::MultiByteToWideChar(used, flags, bytes, size, text, length);
  };
  calls.wide_char_to_multi_byte = [page_of](UINT asked, DWORD flags, LPCWCH text, int size,
                                            LPSTR bytes, int length, LPCCH default_char,
                                            LPBOOL used_default) {
    const UINT used = page_of(asked);
    if (is_utf8(used) && (flags & ~DWORD{WC_ERR_INVALID_CHARS}) != 0) {
      SetLastError(ERROR_INVALID_FLAGS);
      return 0;
    }
    if (is_utf8(used) && (default_char != nullptr || used_default != nullptr)) {
      SetLastError(ERROR_INVALID_PARAMETER);
      return 0;
    }
    return ::WideCharToMultiByte(used, flags, text, size, bytes, length, default_char,
                                 used_default);
  };
  return calls;
}

// A name has one form in each direction or none; shown text never fails,
// and shows what the page lacks as "?", not as a look-alike.
TEST(WideText, NamesAndShownTextInTheOemPage) {
  struct Case {
    UINT page;
    std::wstring_view text;
    std::optional<std::string> name;  // nothing: no name has this text
    std::string shown;
  };
  const Case cases[] = {
      {437, L"GREETING.SP", "GREETING.SP", "GREETING.SP"},
      {437, L"caf\u00E9", "caf\x82", "caf\x82"},
      {437, L"\u65E5\u672C", std::nullopt, "??"},
      {437, L"\u0101", std::nullopt, "?"},  // a best fit would give "a"
      {866, L"\u041F\u0440\u0438\u0432\u0435\u0442", "\x8F\xE0\xA8\xA2\xA5\xE2",
       "\x8F\xE0\xA8\xA2\xA5\xE2"},
      {CP_UTF8, L"GREETING.SP", "GREETING.SP", "GREETING.SP"},
      {CP_UTF8, L"caf\u00E9", "caf\xC3\xA9", "caf\xC3\xA9"},
      {CP_UTF8, L"\u65E5\u672C", "\xE6\x97\xA5\xE6\x9C\xAC", "\xE6\x97\xA5\xE6\x9C\xAC"},
      {CP_UTF8, L"a\xD800", std::nullopt, "a\xEF\xBF\xBD"},  // a lone surrogate
      {CP_UTF8, L"", "", ""},
  };
  for (const Case& c : cases) {
    const WindowsCalls calls = with_oem_page(c.page);
    const std::string shown_in = std::to_string(c.page) + ": " + c.shown;
    EXPECT_EQ(narrowed(calls, c.text), c.name) << shown_in;
    EXPECT_EQ(narrowed_for_display(calls, c.text, c.page), c.shown) << shown_in;
    if (c.name) {
      EXPECT_EQ(widened(calls, *c.name), std::wstring(c.text)) << shown_in;
    }
  }
  // Bytes that are no text of UTF-8 are no name.
  EXPECT_EQ(widened(with_oem_page(CP_UTF8), "caf\xE9"), std::nullopt);
}

// The whole host where UTF-8 is the OEM page: paths in, directories out.
TEST(WideText, AHostWithUtf8AsTheOemPageFindsItsFilesAndTellsItsDirectory) {
  TestDrive drive;
  drive.write("sp/cfg/greeting.sp", "old\r\n");
  std::filesystem::create_directories(drive.root() / L"Z\u00FCrich");
  WindowsCalls calls = with_oem_page(CP_UTF8, drive.calls());
  const std::wstring working = (drive.root() / L"Z\u00FCrich").wstring();
  calls.get_current_directory = [&working](DWORD size, LPWSTR buffer) {
    return give_text(working, buffer, size);
  };
  WindowsHost host(calls);
  EXPECT_EQ(host.current_directory('C'), std::string("Z\xC3\xBCrich"));
  const Outcome<FileHandle> opened = host.open_read(R"(C:\SP\CFG\GREETING.SP)");
  ASSERT_TRUE(opened.ok());
  char bytes[16];
  EXPECT_EQ(host.read(opened.value, bytes, sizeof bytes).value, 5U);
  host.close(opened.value);
}

// The table's environment, with NO87 set to `value` (nothing: not set) or
// failing with `error`, and standard output a file, or a console whose
// output page is `console_page` (0: it cannot be told).
WindowsCalls with_no87(UINT page, std::optional<std::wstring> value, DWORD error = 0,
                       std::optional<UINT> console_page = std::nullopt) {
  WindowsCalls calls;
  calls.get_std_handle = [](DWORD) {
    return reinterpret_cast<HANDLE>(std::intptr_t{0x20});  // NOLINT(performance-no-int-to-ptr)
  };
  calls.get_file_type = [console_page](HANDLE) {
    return console_page ? DWORD{FILE_TYPE_CHAR} : DWORD{FILE_TYPE_DISK};
  };
  calls.get_console_mode = [console_page](HANDLE, LPDWORD mode) {
    *mode = ENABLE_PROCESSED_OUTPUT;
    return console_page ? TRUE : FALSE;
  };
  calls.get_console_output_cp = [console_page] { return console_page.value_or(0); };
  calls.get_environment_variable = [value = std::move(value), error](LPCWSTR name, LPWSTR buffer,
                                                                     DWORD size) -> DWORD {
    if (error != 0 || !value || std::wstring_view(name) != L"NO87") {
      SetLastError(error != 0 ? error : DWORD{ERROR_ENVVAR_NOT_FOUND});
      return 0;
    }
    if (value->empty()) return 0;  // as Windows gives an empty value, the error left alone
    return give_text(*value, buffer, size);
  };
  return with_oem_page(page, std::move(calls));
}

// NO87 is read as the system holds it and shown in the page of standard
// output: the console's output page (after chcp) on a console, the OEM page
// in a file or a pipe; never the ANSI page (where "café" ends in 0xE9, a
// theta on a console in page 437).
TEST(WideText, TheEnvironmentComesInThePageOfTheOutput) {
  struct Case {
    const char* what;
    UINT page;
    std::optional<std::wstring> value;
    DWORD error;
    std::optional<std::string> expected;
    std::optional<UINT> console_page;
  };
  const std::wstring long_value = L"\u00E9" + std::wstring(400, L'x');  // past MAX_PATH
  const Case cases[] = {
      {"OEM 437", 437, L"caf\u00E9", 0, "caf\x82", std::nullopt},
      {"UTF-8", CP_UTF8, L"caf\u00E9", 0, "caf\xC3\xA9", std::nullopt},
      {"what the page lacks", 437, L"\u65E5\u672C 87", 0, "?? 87", std::nullopt},
      {"long", 850, long_value, 0, "\x82" + std::string(400, 'x'), std::nullopt},
      {"empty", 437, L"", 0, "", std::nullopt},
      {"not set", 437, std::nullopt, 0, std::nullopt, std::nullopt},
      {"unreadable", 437, L"x", ERROR_GEN_FAILURE, std::nullopt, std::nullopt},
      {"console in 65001", 437, L"caf\u00E9", 0, "caf\xC3\xA9", CP_UTF8},
      {"console in 1252", 437, L"caf\u00E9", 0, "caf\xE9", 1252},
      {"console in 437", CP_UTF8, L"caf\u00E9", 0, "caf\x82", 437},
      {"console in 1252 lacks it", 437, L"\u0101", 0, "?", 1252},
      {"console page unknown", 437, L"caf\u00E9", 0, "caf\x82", 0},
  };
  for (const Case& c : cases) {
    WindowsHost host(with_no87(c.page, c.value, c.error, c.console_page));
    const std::optional<std::string_view> got = host.environment("NO87");
    EXPECT_EQ(got.has_value(), c.expected.has_value()) << c.what;
    if (got && c.expected) {
      EXPECT_EQ(*got, *c.expected) << c.what;
    }
  }
}

// A value stays as it was when the variable changes, or another is read.
TEST(WideText, AnEnvironmentValueStaysValidAfterLaterOnes) {
  std::wstring value = L"caf\u00E9";
  WindowsCalls calls;
  calls.get_environment_variable = [&value](LPCWSTR, LPWSTR buffer, DWORD size) {
    return give_text(value, buffer, size);
  };
  WindowsHost host(with_oem_page(437, calls));
  const std::optional<std::string_view> first = host.environment("NO87");
  value = L"th\u00E9, and longer than the first value by far";
  const std::optional<std::string_view> second = host.environment("NO87");
  const std::optional<std::string_view> third = host.environment("TARVOLT_DRIVE_C");
  ASSERT_TRUE(first && second && third);
  EXPECT_EQ(*first, "caf\x82");
  EXPECT_EQ(*second, "th\x82, and longer than the first value by far");
  EXPECT_EQ(*third, *second);
}

}  // namespace
}  // namespace tarvolt::platform
