// The whole program on a drive whose root is 300 characters long.
#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "platform/testing/windows/windows_rewrite_testing.h"
#include "platform/testing/windows/windows_test_drive.h"
#include "platform/windows/windows_host.h"
#include "whole_run.h"

namespace tarvolt::platform {
namespace {

namespace fs = std::filesystem;
using windows_testing::give_text;
using windows_testing::TestDrive;

using whole_run::names;
using whole_run::new_greeting;
using whole_run::old_greeting;
using whole_run::RunResult;

// A plain path of MAX_PATH characters or more is refused by Windows, unless
// the program says in its manifest that it takes long paths and the system
// has them turned on; Wine takes it.
bool refused_as_too_long(LPCWSTR path) {
  const std::wstring_view text = path;
  return !text.starts_with(LR"(\\?\)") && text.size() >= MAX_PATH;
}
template <class T>
bool refused_as_too_long(T /*not a path*/) {
  return false;
}

template <class R, class... Args>
void refuse_long_plain_paths(std::function<R(Args...)>& call, R failed) {
  call = [real = call, failed](Args... args) -> R {
    if ((refused_as_too_long(args) || ...)) {
      SetLastError(ERROR_PATH_NOT_FOUND);
      return failed;
    }
    return real(args...);
  };
}

// Wine's GetFinalPathNameByHandleW has room for MAX_PATH characters only
// and fails with ERROR_MORE_DATA beyond, where Windows gives the path: the
// file's name on its volume stands in for it then.
void take_long_final_paths(WindowsCalls& calls, std::wstring volume) {
  calls.get_final_path_name_by_handle =
      [real = calls.get_final_path_name_by_handle, volume = std::move(volume)](
          HANDLE file, LPWSTR buffer, DWORD size, DWORD flags) -> DWORD {
    const DWORD length = real(file, buffer, size, flags);
    if (length != 0 || GetLastError() != ERROR_MORE_DATA) return length;
    std::vector<DWORD> room(sizeof(FILE_NAME_INFO) + 32768 * sizeof(WCHAR));
    auto* info = reinterpret_cast<FILE_NAME_INFO*>(room.data());
    if (GetFileInformationByHandleEx(file, FileNameInfo, info,
                                     static_cast<DWORD>(room.size() * sizeof(DWORD))) == 0) {
      return 0;
    }
    const std::wstring path =
        LR"(\\?\)" + volume + std::wstring(info->FileName, info->FileNameLength / sizeof(WCHAR));
    return give_text(path, buffer, size);
  };
}

// A table whose drive C: is `root`, on a Windows that takes no long plain
// paths.
WindowsCalls calls_for(const std::wstring& root) {
  WindowsCalls calls;
  calls.get_environment_variable = [root](LPCWSTR name, LPWSTR buffer, DWORD size) -> DWORD {
    if (std::wstring_view(name) != L"TARVOLT_DRIVE_C") {
      SetLastError(ERROR_ENVVAR_NOT_FOUND);
      return 0;
    }
    return give_text(root, buffer, size);
  };
  const auto invalid = INVALID_HANDLE_VALUE;
  refuse_long_plain_paths(calls.get_file_attributes, INVALID_FILE_ATTRIBUTES);
  refuse_long_plain_paths(calls.create_file, invalid);
  refuse_long_plain_paths(calls.find_first_file, invalid);
  refuse_long_plain_paths(calls.move_file_ex, BOOL{FALSE});
  refuse_long_plain_paths(calls.delete_file, BOOL{FALSE});
  // The name that a rename through a handle takes is a path as well.
  calls.set_file_information_by_handle = [real = calls.set_file_information_by_handle](
                                             HANDLE file, FILE_INFO_BY_HANDLE_CLASS kind,
                                             LPVOID information, DWORD size) -> BOOL {
    const auto* request = static_cast<const FILE_RENAME_INFO*>(information);
    if (windows_testing::renames(kind) &&
        refused_as_too_long(
            std::wstring(request->FileName, request->FileNameLength / sizeof(WCHAR)).c_str())) {
      SetLastError(ERROR_PATH_NOT_FOUND);
      return FALSE;
    }
    return real(file, kind, information, size);
  };
  take_long_final_paths(calls, root.substr(0, 2));
  return calls;
}

void write(const fs::path& path, std::string_view bytes) {
  fs::create_directories(path.parent_path());
  std::ofstream(path, std::ios::binary) << bytes;
}

std::string read(const fs::path& path) {
  std::ifstream file(path, std::ios::binary);
  std::stringstream bytes;
  bytes << file.rdbuf();
  return bytes.str();
}

// Listed by Win32 itself: the C runtime's listing takes no long path.
std::set<std::string> names_in(const fs::path& folder) {
  std::set<std::string> found;
  WIN32_FIND_DATAW entry{};
  const std::wstring pattern = LR"(\\?\)" + folder.wstring() + L"\\*";
  HANDLE listing = FindFirstFileW(pattern.c_str(), &entry);
  if (listing == INVALID_HANDLE_VALUE) return {"(not listed)"};
  do {
    const std::wstring_view name = entry.cFileName;
    if (name != L"." && name != L"..") found.emplace(name.begin(), name.end());
  } while (FindNextFileW(listing, &entry) != 0);
  FindClose(listing);
  return found;
}

TEST(LongPathTest, AWholeRunCompletesOnADriveWhoseRootIsLong) {
  const TestDrive drive;
  std::wstring long_root = drive.root().wstring();
  while (long_root.size() < 299) {
    long_root += L'\\';
    long_root.append(std::min<std::size_t>(40, 300 - long_root.size()), L'd');
  }
  ASSERT_EQ(long_root.size(), 300U);

  RunResult runs[2];
  const std::wstring roots[2] = {drive.root().wstring(), long_root};
  for (int i = 0; i < 2; ++i) {
    const fs::path root(roots[i]);
    write(root / "sp" / "cfg" / "greeting.sp", old_greeting);
    write(root / "sp" / "run" / "name.dat", names);
    runs[i] = whole_run::run_program<WindowsHost>(calls_for(roots[i]));
    EXPECT_EQ(runs[i].code, 0) << "root of " << roots[i].size() << ": " << runs[i].output;
    EXPECT_EQ(read(root / "sp" / "cfg" / "greeting.sp"), new_greeting) << roots[i].size();
    EXPECT_EQ(read(root / "sp" / "run" / "name.dat"), names) << roots[i].size();
    EXPECT_EQ(names_in(root / "sp" / "cfg"), std::set<std::string>{"greeting.sp"})
        << roots[i].size();
  }
  EXPECT_EQ(runs[1].output, runs[0].output);  // the same report on either drive
}

}  // namespace
}  // namespace tarvolt::platform
