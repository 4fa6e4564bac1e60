#include <memory>
#include <set>
#include <string>

#include <gtest/gtest.h>

#include "platform/testing/failure_names.h"
#include "platform/testing/windows/windows_test_drive.h"
#include "platform/windows/windows_host.h"

namespace tarvolt::platform {
namespace {

using windows_testing::TestDrive;

// What a path below the drive's root, the folder `root_name`, is refused
// with in a case-sensitive folder whose names are all in lower case: the
// error of a missing name when it spells one with an upper-case letter,
// else NO_ERROR.
DWORD case_sensitive_error(const std::wstring& root_name, std::wstring_view path) {
  const std::size_t at = path.find(root_name);
  if (at == std::wstring_view::npos) return NO_ERROR;
  const std::wstring_view below = path.substr(at + root_name.size());
  const std::size_t upper = below.find_first_of(L"ABCDEFGHIJKLMNOPQRSTUVWXYZ");
  if (upper == std::wstring_view::npos) return NO_ERROR;
  return below.find(L'\\', upper) == std::wstring_view::npos ? ERROR_FILE_NOT_FOUND
                                                             : ERROR_PATH_NOT_FOUND;
}

// The test drive as such a folder: GetFileAttributesW, CreateFileW and the
// listing know the names only as they are spelled on the disk.
WindowsCalls case_sensitive_calls(const TestDrive& drive) {
  WindowsCalls calls = drive.calls();
  const std::wstring root = drive.root().filename().wstring();  // tarvolt-test-<number>
  calls.get_file_attributes = [root, real = calls.get_file_attributes](LPCWSTR path) {
    if (const DWORD error = case_sensitive_error(root, path); error != NO_ERROR) {
      SetLastError(error);
      return INVALID_FILE_ATTRIBUTES;
    }
    return real(path);
  };
  calls.create_file = [root, real = calls.create_file](LPCWSTR path, DWORD access, DWORD share,
                                                       LPSECURITY_ATTRIBUTES security, DWORD how,
                                                       DWORD flags, HANDLE model) {
    if (const DWORD error = case_sensitive_error(root, path); error != NO_ERROR) {
      SetLastError(error);
      return INVALID_HANDLE_VALUE;
    }
    return real(path, access, share, security, how, flags, model);
  };
  calls.find_first_file = [root, real = calls.find_first_file](
                              LPCWSTR pattern, FINDEX_INFO_LEVELS level, LPVOID data,
                              FINDEX_SEARCH_OPS search, LPVOID filter, DWORD flags) {
    if (case_sensitive_error(root, pattern) != NO_ERROR) {
      SetLastError(ERROR_PATH_NOT_FOUND);
      return INVALID_HANDLE_VALUE;
    }
    return real(pattern, level, data, search, filter, flags);
  };
  return calls;
}

class CaseSensitiveFolderTest : public ::testing::Test {
 protected:
  void SetUp() override { drive_.write("sp/cfg/greeting.sp", "old\r\n"); }

  static std::string read_all(WindowsHost& host, const std::string& path) {
    const Outcome<FileHandle> opened = host.open_read(path);
    if (!opened.ok()) return std::string("failure ") + failure_name(opened.failure);
    std::string bytes(64, '\0');
    const Outcome<std::size_t> got = host.read(opened.value, bytes.data(), bytes.size());
    host.close(opened.value);
    bytes.resize(got.value);
    return bytes;
  }

  static Failure rewrite(WindowsHost& host, const std::string& path) {
    const Outcome<FileHandle> opened = host.open_write(path);
    if (!opened.ok()) return opened.failure;
    Failure failure = host.cut(opened.value);
    if (failure == Failure::none) failure = host.write(opened.value, "new\r\n").failure;
    const Failure closed = host.close(opened.value);
    return failure != Failure::none ? failure : closed;
  }

  TestDrive drive_;
};

TEST_F(CaseSensitiveFolderTest, UpperCaseNamesFindTheLowerCaseFiles) {
  WindowsHost host(case_sensitive_calls(drive_));
  EXPECT_EQ(read_all(host, R"(C:\SP\CFG\GREETING.SP)"), "old\r\n");
  EXPECT_EQ(rewrite(host, R"(C:\SP\CFG\GREETING.SP)"), Failure::none);
  EXPECT_EQ(drive_.read("sp/cfg/greeting.sp"), "new\r\n");
  EXPECT_EQ(drive_.names_in("sp/cfg"), std::set<std::string>{"greeting.sp"});

  // A new file is made in lower case and found again by its canonical name.
  EXPECT_EQ(host.create(R"(C:\SP\CFG\NEW.DAT)"), Failure::none);
  EXPECT_EQ(drive_.names_in("sp/cfg"), (std::set<std::string>{"greeting.sp", "new.dat"}));
  EXPECT_EQ(read_all(host, R"(C:\SP\CFG\NEW.DAT)"), "");
}

TEST_F(CaseSensitiveFolderTest, NamesThatAreNotThereInAnyCaseStayMissing) {
  WindowsHost host(case_sensitive_calls(drive_));
  EXPECT_EQ(read_all(host, R"(C:\SP\CFG\MISSING.SP)"), "failure not_found");
  EXPECT_EQ(read_all(host, R"(C:\SP\CFG\GREETING.SPX)"), "failure not_found");
  EXPECT_EQ(read_all(host, R"(C:\SP\NONE\GREETING.SP)"), "failure path_not_found");
  EXPECT_EQ(host.open_write(R"(C:\SP\CFG\MISSING.SP)").failure, Failure::not_found);
  EXPECT_EQ(host.create(R"(C:\SP\NONE\NEW.DAT)"), Failure::path_not_found);
  EXPECT_EQ(drive_.names_in("sp/cfg"), std::set<std::string>{"greeting.sp"});
}

// The names of a folder that takes them in any case are found as spelled,
// without a listing of the whole folder. (The rewrite looks for leftovers
// of its own by the pattern of their names.)
TEST_F(CaseSensitiveFolderTest, AFolderThatIgnoresCaseIsNotListed) {
  WindowsCalls calls = drive_.calls();
  auto listings = std::make_shared<int>(0);
  calls.find_first_file = [listings, real = calls.find_first_file](
                              LPCWSTR pattern, FINDEX_INFO_LEVELS level, LPVOID data,
                              FINDEX_SEARCH_OPS search, LPVOID filter, DWORD flags) {
    if (std::wstring_view(pattern).ends_with(L"\\*")) ++*listings;
    return real(pattern, level, data, search, filter, flags);
  };
  WindowsHost host(calls);
  EXPECT_EQ(read_all(host, R"(C:\SP\CFG\GREETING.SP)"), "old\r\n");
  EXPECT_EQ(rewrite(host, R"(C:\SP\CFG\GREETING.SP)"), Failure::none);
  EXPECT_EQ(drive_.read("sp/cfg/greeting.sp"), "new\r\n");
  EXPECT_EQ(*listings, 0);
}

}  // namespace
}  // namespace tarvolt::platform
