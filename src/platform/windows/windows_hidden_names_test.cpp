/*
 * Checks which names count as hidden names of a given file, and which of the files bearing them a
 * later rewrite removes. The name rule is tested by calling it directly on pairs of names. The
 * clearing is tested through a whole rewrite: each case lays one entry beside the target, dates it
 * back, runs the rewrite through a WindowsHost and then looks whether the entry is still there.
 * The dating must come after the entry's content is written, and any changed call must be in place
 * before the host is made.
 */
#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>

#include <gtest/gtest.h>

#include "platform/testing/windows/windows_rewrite_testing.h"
#include "platform/testing/windows/windows_test_drive.h"
#include "platform/windows/windows_hidden_names.h"
#include "platform/windows/windows_host.h"

namespace tarvolt::platform {
namespace {

namespace fs = std::filesystem;
using windows_testing::rewrite;
using windows_testing::TestDrive;

std::wstring hidden_with(std::wstring_view part) {
  std::wstring name = L".";
  name += part;
  name += L".0123456789abcdef";
  return name;
}

// Dates the last write of a file or directory `age` back.
void written_ago(const fs::path& path, std::chrono::minutes age) {
  // Without FILE_FLAG_BACKUP_SEMANTICS CreateFileW opens no directory, and one of the cases dates
  // a directory.
  HANDLE handle = CreateFileW(path.wstring().c_str(), FILE_WRITE_ATTRIBUTES,
                              FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                              OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  // A failed assertion leaves this function only; the calling test goes on with the entry undated.
  ASSERT_NE(handle, INVALID_HANDLE_VALUE);
  FILETIME now{};
  GetSystemTimeAsFileTime(&now);
  // Widened before multiplying, since the product outgrows 32 bits: nine minutes are 5,400,000,000
  // units of 100 ns, short of the 6,000,000,000 that a leftover must exceed.
  const ULONGLONG then = (ULONGLONG{now.dwHighDateTime} << 32U | now.dwLowDateTime) -
                         static_cast<ULONGLONG>(age.count()) * 60 * 10'000'000;
  const FILETIME written{.dwLowDateTime = static_cast<DWORD>(then),
                         .dwHighDateTime = static_cast<DWORD>(then >> 32U)};
  EXPECT_NE(SetFileTime(handle, nullptr, nullptr, &written), 0);
  CloseHandle(handle);
}

TEST(WindowsHiddenNamesTest, OnlyTheProgramsOwnHiddenNamesAreLeftovers) {
  const std::wstring long_name(40, L'g');
  struct Case {
    std::wstring entry;
    std::wstring name;
    bool hidden;
  };
  // The long name has 40 characters, of which a hidden name keeps 32: 1 + 32 + 1 + 16 makes 50.
  // The last entry keeps all 40, so its 58 characters fail on length alone.
  const Case cases[] = {
      {L".greeting.sp.0123456789abcdef", L"greeting.sp", true},
      {L".greeting.sp.0123456789ABCDEF", L"greeting.sp", false},
      {L".greeting.sp.0123456789abcde", L"greeting.sp", false},
      {L".greeting.sp.0123456789abcdef0", L"greeting.sp", false},
      {L".greeting.sp-0123456789abcdef", L"greeting.sp", false},
      {L"greeting.sp.0123456789abcdef", L"greeting.sp", false},
      {L".other.sp.0123456789abcdef", L"greeting.sp", false},
      {hidden_with(long_name.substr(0, 32)), long_name, true},
      {hidden_with(long_name), long_name, false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(is_hidden_name_for(c.entry, c.name), c.hidden) << fs::path(c.entry).string();
  }
}

// What an ended run may leave is cleared by a later one once nothing has
// written it for ten minutes; nothing else is touched.
TEST(WindowsHiddenNamesTest, ALaterRunClearsOnlyOldLeftoversOfItsOwn) {
  using std::chrono::minutes;
  struct Case {
    const char* what;
    std::string name;
    bool directory;
    bool reparse_point;  // as the listing shows it: Wine makes no links that it lists as such
    minutes age;
    bool cleared;
  };
  const std::string leftover = ".greeting.sp.0123456789abcdef";
  // Each entry of sixty minutes that stays differs from the first case in one respect, so that its
  // age cannot be what spares it.
  const Case cases[] = {
      {"an old hidden file", leftover, false, false, minutes(60), true},
      {"a hidden file just made", leftover, false, false, minutes(0), false},
      {"a hidden file of nine minutes", leftover, false, false, minutes(9), false},
      {"a hidden directory", leftover, true, false, minutes(60), false},
      {"a hidden link", leftover, false, true, minutes(60), false},
      {"a name in upper case", ".greeting.sp.0123456789ABCDEF", false, false, minutes(60), false},
      {"a name one digit short", ".greeting.sp.0123456789abcde", false, false, minutes(60), false},
      {"another file's", ".other.sp.0123456789abcdef", false, false, minutes(60), false},
  };
  for (const Case& c : cases) {
    TestDrive drive;
    drive.write("sp/cfg/greeting.sp", "old\r\n");
    const fs::path laid = drive.root() / "sp/cfg" / c.name;
    if (c.directory) {
      fs::create_directory(laid);
    } else {
      std::ofstream(laid, std::ios::binary) << "left";
    }
    written_ago(laid, c.age);
    WindowsCalls calls = drive.calls();
    if (c.reparse_point) {
      const auto as_link = [](WIN32_FIND_DATAW* entry) {
        if (std::wstring_view(entry->cFileName).starts_with(L".greeting")) {
          entry->dwFileAttributes |= FILE_ATTRIBUTE_REPARSE_POINT;
        }
      };
      // The capture copies the earlier call before the assignment replaces it, so the wrapper does
      // not call itself. Both calls are wrapped because the laid entry may come from either.
      calls.find_first_file = [real = calls.find_first_file, as_link](
                                  LPCWSTR path, FINDEX_INFO_LEVELS level, LPVOID data,
                                  FINDEX_SEARCH_OPS search, LPVOID filter, DWORD flags) {
        HANDLE listing = real(path, level, data, search, filter, flags);
        as_link(static_cast<WIN32_FIND_DATAW*>(data));
        return listing;
      };
      calls.find_next_file = [real = calls.find_next_file, as_link](HANDLE listing,
                                                                    LPWIN32_FIND_DATAW data) {
        const BOOL found = real(listing, data);
        as_link(data);
        return found;
      };
    }
    // The host takes its calls by value, so a change made to them after this would not reach it.
    WindowsHost host(calls);
    EXPECT_EQ(rewrite(host), Failure::none) << c.what;
    EXPECT_EQ(drive.read("sp/cfg/greeting.sp"), "new\r\n") << c.what;
    EXPECT_EQ(fs::exists(laid), !c.cleared) << c.what;
  }
}

}  // namespace
}  // namespace tarvolt::platform
