#include <atomic>
#include <filesystem>
#include <fstream>
#include <initializer_list>
#include <iterator>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include <windows.h>
// After windows.h, which they need.
#include <aclapi.h>
#include <sddl.h>

#include "platform/testing/failure_names.h"
#include "platform/testing/windows/windows_rewrite_testing.h"
#include "platform/testing/windows/windows_test_drive.h"
#include "platform/windows/windows_host.h"

namespace tarvolt::platform {
namespace {

namespace fs = std::filesystem;
using windows_testing::fail_every;
using windows_testing::fail_nth;
using windows_testing::fail_when;
using windows_testing::greeting;
using windows_testing::rewrite;
using windows_testing::TestDrive;

class WindowsFilesTest : public ::testing::Test {
 protected:
  // Each test starts from this content. Those that loop over cases write it again at the start of
  // a case, since a case before may have replaced it.
  void SetUp() override { drive_.write("sp/cfg/greeting.sp", "old\r\n"); }

  // The drive's calls, whose pauses between tries take no time.
  [[nodiscard]] WindowsCalls quiet_calls() const {
    WindowsCalls calls = drive_.calls();
    // Only the pause is swapped: what is tried again while a file is held is still tried again,
    // just without the wait.
    calls.sleep = [](DWORD) {};
    return calls;
  }

  // Gives the content or, when the opening fails, "failure " and the kind's name, so that a single
  // string comparison covers both outcomes.
  static std::string read_all(WindowsHost& host, const std::string& path) {
    const Outcome<FileHandle> opened = host.open_read(path);
    if (!opened.ok()) return std::string("failure ") + failure_name(opened.failure);
    std::string bytes;
    char block[512];
    // The old greeting takes two rounds: the first read gives its 5 bytes, the second gives 0,
    // which is the end. A failed read ends the loop too, and the caller then sees only the bytes
    // that came before it.
    for (;;) {
      const Outcome<std::size_t> got = host.read(opened.value, block, sizeof block);
      if (!got.ok() || got.value == 0) break;
      bytes.append(block, got.value);
    }
    host.close(opened.value);
    return bytes;
  }

  // Compared with the one expected name, this shows whether a rewrite has left its temporary file
  // or the kept old content in the folder.
  [[nodiscard]] std::set<std::string> names_in_cfg() const { return drive_.names_in("sp/cfg"); }

  // Bytes that a part read in the wrong place shows.
  static std::string patterned(std::size_t size) {
    std::string bytes(size, '\0');
    for (std::size_t i = 0; i < size; ++i) bytes[i] = static_cast<char>(i % 251);
    return bytes;
  }

  static constexpr std::size_t parts = 4;
  struct ReadOnThreads {
    std::size_t started = 0;
    std::string bytes;
    std::vector<Failure> failures;  // of the reads that failed or came short
  };

  // The first `size` bytes of `file` read at positions on `parts` threads at
  // once, each its own part in `reads` pieces.
  static ReadOnThreads read_on_threads(WindowsHost& host, FileHandle file, std::size_t size,
                                       std::size_t reads) {
    ReadOnThreads read;
    read.bytes.assign(size, 'x');
    std::mutex mutex;
    for (std::size_t part = 0; part < parts; ++part) {
      const bool started = host.start_thread([&, part] {
        for (std::size_t piece = 0; piece < reads; ++piece) {
          const std::size_t begin = (part * reads + piece) * size / (parts * reads);
          const std::size_t end = (part * reads + piece + 1) * size / (parts * reads);
          const Outcome<std::size_t> got =
              host.read_at(file, begin, &read.bytes[begin], end - begin);
          const std::lock_guard lock(mutex);
          if (!got.ok() || got.value != end - begin) read.failures.push_back(got.failure);
        }
      });
      if (started) ++read.started;
    }
    host.join_threads();
    return read;
  }

  TestDrive drive_;
};

// Folders named as devices are, which only the \\?\ form makes and removes.
struct DeviceNamedFolders {
  DeviceNamedFolders(const fs::path& root, std::initializer_list<const wchar_t*> names) {
    for (const wchar_t* name : names) {
      paths.push_back(L"\\\\?\\" + (root / name).wstring());
      EXPECT_NE(CreateDirectoryW(paths.back().c_str(), nullptr), 0) << GetLastError();
    }
  }
  ~DeviceNamedFolders() {
    for (const std::wstring& path : paths) RemoveDirectoryW(path.c_str());
  }
  DeviceNamedFolders(const DeviceNamedFolders&) = delete;
  DeviceNamedFolders& operator=(const DeviceNamedFolders&) = delete;

  std::vector<std::wstring> paths;
};

TEST_F(WindowsFilesTest, DrivesAreMappedOrReal) {
  drive_.write("not-a-directory", "");
  struct Case {
    const char* value;  // of TARVOLT_DRIVE_D, below the test drive; "" is empty
    DWORD error;        // when not 0, reading the variable fails with it
    bool present;
  };
  const Case cases[] = {
      {"", 0, true},                       // empty: the system's own D:
      {"", ERROR_ENVVAR_NOT_FOUND, true},  // unset: the system's own D:
      {"dir", 0, true},                    // a directory
      {"dir\\", 0, true},
      // Names of devices, which a plain full path takes for the devices.
      {"aux", 0, true},
      {"con", 0, true},
      {"com1", 0, true},
      {"aux.txt", 0, true},
      {"aux\\", 0, true},
      {"not-a-directory", 0, false},  // no fall back to the system's D:
      {"missing", 0, false},
      {"", ERROR_NOT_ENOUGH_MEMORY, false},  // cannot be read: left out
  };
  fs::create_directories(drive_.root() / "dir");
  const DeviceNamedFolders devices(drive_.root(), {L"aux", L"con", L"com1", L"aux.txt"});
  for (const Case& c : cases) {
    WindowsCalls calls = drive_.calls();
    const std::wstring value = *c.value == '\0' ? L"" : (drive_.root() / c.value).wstring();
    calls.get_environment_variable = [&c, &value, base = calls.get_environment_variable](
                                         LPCWSTR name, LPWSTR buffer, DWORD size) -> DWORD {
      if (std::wstring_view(name) != L"TARVOLT_DRIVE_D") return base(name, buffer, size);
      if (c.error != 0) {
        SetLastError(c.error);
        return 0;
      }
      return windows_testing::give_text(value, buffer, size);
    };
    calls.get_logical_drives = [] { return DWORD{1U << 3U}; };  // the system has D: alone
    WindowsHost host(calls);
    EXPECT_EQ(host.drive_present('D'), c.present) << c.value << ", error " << c.error;
    EXPECT_TRUE(host.drive_present('C')) << c.value;  // mapped by the test drive
    EXPECT_FALSE(host.drive_present('E')) << c.value;
  }
}

TEST_F(WindowsFilesTest, CurrentDirectoryIsBelowTheRoot) {
  WindowsCalls calls = drive_.calls();
  calls.get_logical_drives = [] { return DWORD{1U << 3U}; };
  // Asked for the full path of "D:" with no backslash after it, Windows gives the current
  // directory of that drive. The answer made up here has a small drive letter and a backslash at
  // its end, and neither may reach the result: `d:\WORK\SUB\` must come out as `WORK\SUB`.
  calls.get_full_path_name = [real = calls.get_full_path_name](LPCWSTR path, DWORD size,
                                                               LPWSTR buffer, LPWSTR* part) {
    if (std::wstring_view(path) != L"D:") return real(path, size, buffer, part);
    return windows_testing::give_text(L"d:\\WORK\\SUB\\", buffer, size);
  };
  std::wstring working = (drive_.root() / "SP" / "CFG").wstring();
  // `working` is captured by reference, so the assignments further down change what this same host
  // is told. The expectations hold only if the host asks anew each time and does not keep its
  // first answer.
  calls.get_current_directory = [&working](DWORD size, LPWSTR buffer) {
    return windows_testing::give_text(working, buffer, size);
  };
  WindowsHost host(calls);
  EXPECT_EQ(host.current_directory('D'), "WORK\\SUB");  // the system keeps one per drive
  EXPECT_EQ(host.current_directory('C'), "SP\\CFG");    // the working directory inside
  working = drive_.root().wstring();
  EXPECT_EQ(host.current_directory('C'), "");
  working = L"Q:\\ELSEWHERE";
  EXPECT_EQ(host.current_directory('C'), "");  // outside the mapped drive
  // A drive that does not exist gives nothing at all, whereas the empty string above stands for
  // the root of a drive that does.
  EXPECT_EQ(host.current_directory('E'), std::nullopt);
}

TEST_F(WindowsFilesTest, NamesAreFoundInEitherCaseAndNewOnesAreLowerCase) {
  WindowsHost host(quiet_calls());
  EXPECT_EQ(read_all(host, greeting), "old\r\n");
  EXPECT_EQ(read_all(host, "c:/sp/cfg/greeting.sp"), "old\r\n");
  // A missing file and a missing directory on the way to it are different failures, and the next
  // two lines keep them apart.
  EXPECT_EQ(read_all(host, R"(C:\SP\CFG\MISSING.SP)"), "failure not_found");
  EXPECT_EQ(read_all(host, R"(C:\SP\NONE\GREETING.SP)"), "failure path_not_found");
  // Windows refuses to open a directory as a file unless a special flag is given, and open_read()
  // gives none.
  EXPECT_EQ(read_all(host, R"(C:\SP\CFG)"), "failure access_denied");  // a directory
  EXPECT_EQ(read_all(host, R"(E:\GREETING.SP)"), "failure path_not_found");

  // create() lowers only the letters A to Z after the last backslash, so NEW.DAT appears as
  // new.dat while the folders before it are looked up as they are.
  EXPECT_EQ(host.create(R"(C:\SP\CFG\NEW.DAT)"), Failure::none);
  // The file is made with CREATE_NEW, which fails on an existing file without touching it;
  // create() turns that failure into success. The content checked below proves that nothing was
  // emptied.
  EXPECT_EQ(host.create(R"(C:\SP\CFG\GREETING.SP)"), Failure::none);  // there already
  EXPECT_EQ(names_in_cfg(), (std::set<std::string>{"greeting.sp", "new.dat"}));
  EXPECT_EQ(drive_.read("sp/cfg/greeting.sp"), "old\r\n");
  EXPECT_EQ(host.create(R"(C:\SP\NONE\NEW.DAT)"), Failure::path_not_found);
}

// Closing releases the record behind a handle, so the old handle value finds none from then on.
// Asking about reading ahead then says false, while reading and closing report Failure::other, as
// does a handle that was never given out.
TEST_F(WindowsFilesTest, ADiskFileMayBeReadAheadAndHandlesAreChecked) {
  WindowsHost host(quiet_calls());
  const Outcome<FileHandle> opened = host.open_read(greeting);
  ASSERT_TRUE(opened.ok());
  EXPECT_TRUE(host.may_read_ahead(opened.value));
  EXPECT_EQ(host.close(opened.value), Failure::none);
  EXPECT_FALSE(host.may_read_ahead(opened.value));
  char byte = 0;
  EXPECT_EQ(host.read(opened.value, &byte, 1).failure, Failure::other);
  EXPECT_EQ(host.close(opened.value), Failure::other);
  EXPECT_EQ(host.close(FileHandle{-1}), Failure::other);
}

// Threads read a file at positions at once, each its own part, and a read
// past the end is the end; a thread that cannot start is said so.
TEST_F(WindowsFilesTest, AFileIsReadAtPositionsOnThreads) {
  const std::string content = patterned(100000);
  drive_.write("sp/cfg/greeting.sp", content);
  WindowsCalls calls = quiet_calls();
  fail_nth(calls.start_thread, 5, ERROR_NOT_ENOUGH_MEMORY, FALSE);
  WindowsHost host(std::move(calls));
  const Outcome<FileHandle> opened = host.open_read(greeting);
  ASSERT_TRUE(opened.ok());
  EXPECT_EQ(host.size_at_opening(opened.value), content.size());
  const ReadOnThreads read = read_on_threads(host, opened.value, content.size(), 1);
  EXPECT_EQ(read.started, parts);
  EXPECT_TRUE(read.failures.empty());
  EXPECT_EQ(read.bytes, content);
  char byte = 0;
  EXPECT_EQ(host.read_at(opened.value, content.size(), &byte, 1).value, 0U);
  EXPECT_EQ(host.close(opened.value), Failure::none);

  bool ran = false;
  EXPECT_FALSE(host.start_thread([&ran] { ran = true; }));
  host.join_threads();
  EXPECT_FALSE(ran);
}

// Windows runs one call at a time on a handle opened for synchronous
// reading, so each thread reads through a handle of its own, opened once
// and closed with the file. Where none can be opened, the shared handle
// serves with the same bytes; a failed move to the position fails the read.
TEST_F(WindowsFilesTest, EachThreadReadsThroughAHandleOfItsOwn) {
  const std::string content = patterned(100000);
  drive_.write("sp/cfg/greeting.sp", content);
  enum class Own : std::uint8_t { opened, refused, unreachable };
  for (const Own own : {Own::opened, Own::refused, Own::unreachable}) {
    WindowsCalls calls = quiet_calls();
    std::mutex mutex;
    std::map<std::thread::id, std::set<HANDLE>> used;
    std::set<HANDLE> opened_own;
    std::set<HANDLE> closed;
    HANDLE shared = INVALID_HANDLE_VALUE;
    calls.create_file = [real = calls.create_file, &shared](auto... args) {
      shared = real(args...);
      return shared;
    };
    calls.read_file = [real = calls.read_file, &mutex, &used](HANDLE file, auto... args) {
      const std::lock_guard lock(mutex);
      used[std::this_thread::get_id()].insert(file);
      return real(file, args...);
    };
    calls.reopen_file = [real = calls.reopen_file, &mutex, &opened_own](auto... args) {
      const HANDLE reader = real(args...);
      const std::lock_guard lock(mutex);
      opened_own.insert(reader);
      return reader;
    };
    calls.close_handle = [real = calls.close_handle, &closed](HANDLE file) {
      closed.insert(file);
      return real(file);
    };
    if (own == Own::refused) {
      fail_every(calls.reopen_file, ERROR_ACCESS_DENIED, INVALID_HANDLE_VALUE);
    }
    if (own == Own::unreachable) fail_every(calls.set_file_pointer, ERROR_GEN_FAILURE, BOOL{FALSE});
    WindowsHost host(std::move(calls));
    const Outcome<FileHandle> file = host.open_read(greeting);
    ASSERT_TRUE(file.ok());
    // In two reads each, so that a thread shows it keeps the handle it has.
    const ReadOnThreads read = read_on_threads(host, file.value, content.size(), 2);
    ASSERT_EQ(read.started, parts);
    const int own_case = static_cast<int>(own);
    if (own == Own::unreachable) {
      EXPECT_EQ(read.failures, std::vector<Failure>(2 * parts, Failure::device_fault));
      EXPECT_TRUE(used.empty());
    } else {
      EXPECT_TRUE(read.failures.empty()) << own_case;
      EXPECT_EQ(read.bytes, content) << own_case;
      ASSERT_EQ(used.size(), parts) << own_case;
      std::set<HANDLE> all;
      for (const auto& [thread, handles] : used) {
        ASSERT_EQ(handles.size(), 1U) << own_case;
        all.insert(*handles.begin());
      }
      const std::set<HANDLE> expected = own == Own::opened ? opened_own : std::set<HANDLE>{shared};
      EXPECT_EQ(all, expected) << own_case;
      if (own == Own::opened) {
        EXPECT_FALSE(all.contains(shared));
      }
    }
    EXPECT_EQ(host.close(file.value), Failure::none);
    if (own != Own::refused) {
      EXPECT_EQ(opened_own.size(), parts) << own_case;
      for (const HANDLE reader : opened_own) {
        EXPECT_TRUE(closed.contains(reader)) << own_case;
      }
    }
  }
}

TEST_F(WindowsFilesTest, CloseReplacesTheContentAndKeepsTheAttributes) {
  const std::wstring path = (drive_.root() / "sp/cfg/greeting.sp").wstring();
  ASSERT_NE(SetFileAttributesW(path.c_str(), FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_ARCHIVE), 0);
  WindowsHost host(quiet_calls());
  EXPECT_EQ(rewrite(host, "brand new\r\n"), Failure::none);
  EXPECT_EQ(drive_.read("sp/cfg/greeting.sp"), "brand new\r\n");
  EXPECT_EQ(names_in_cfg(), std::set<std::string>{"greeting.sp"});
  // The file now under this name is the replacement, not the one whose attributes were set above,
  // so the hidden attribute is there only if it was carried over.
  EXPECT_NE(GetFileAttributesW(path.c_str()) & FILE_ATTRIBUTE_HIDDEN, 0U);
}

// The new file is hidden from its making, as its name says, and is given
// the target's attributes and creation time before it takes its name (as
// the calls show them: Wine sets no creation time, and keeps the archive
// attribute on every file and not-content-indexed on none).
TEST_F(WindowsFilesTest, TheNewFileIsMadeHiddenAndGivenTheTargetsAttributesAndCreationTime) {
  const std::wstring path = (drive_.root() / "sp/cfg/greeting.sp").wstring();
  // The target's attributes as Windows (or Wine) reports them: the ones a
  // replacement takes over, and others that it does not.
  constexpr DWORD taken = FILE_ATTRIBUTE_ARCHIVE | FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM |
                          FILE_ATTRIBUTE_NOT_CONTENT_INDEXED;
  struct Case {
    DWORD target;
  };
  const Case cases[] = {
      {FILE_ATTRIBUTE_ARCHIVE},
      {FILE_ATTRIBUTE_SYSTEM | FILE_ATTRIBUTE_NOT_CONTENT_INDEXED | FILE_ATTRIBUTE_TEMPORARY},
      {FILE_ATTRIBUTE_HIDDEN},
      {FILE_ATTRIBUTE_NORMAL},
  };
  for (const Case& c : cases) {
    drive_.write("sp/cfg/greeting.sp", "old\r\n");
    ASSERT_NE(SetFileAttributesW(path.c_str(), c.target), 0);
    WIN32_FILE_ATTRIBUTE_DATA target{};
    ASSERT_NE(GetFileAttributesExW(path.c_str(), GetFileExInfoStandard, &target), 0);

    WindowsCalls calls = quiet_calls();
    auto made_hidden = std::make_shared<int>(0);
    calls.create_file = [real = calls.create_file, made_hidden](
                            LPCWSTR name, DWORD access, DWORD share, LPSECURITY_ATTRIBUTES given,
                            DWORD how, DWORD flags, HANDLE model) {
      if (how == CREATE_NEW && (flags & FILE_ATTRIBUTE_HIDDEN) != 0) ++*made_hidden;
      return real(name, access, share, given, how, flags, model);
    };
    std::vector<FILE_BASIC_INFO> given;
    calls.set_file_information_by_handle = [real = calls.set_file_information_by_handle, &given](
                                               HANDLE file, FILE_INFO_BY_HANDLE_CLASS kind,
                                               LPVOID information, DWORD size) {
      if (kind == FileBasicInfo) given.push_back(*static_cast<FILE_BASIC_INFO*>(information));
      return real(file, kind, information, size);
    };
    WindowsHost host(calls);
    EXPECT_EQ(rewrite(host), Failure::none) << c.target;
    EXPECT_EQ(drive_.read("sp/cfg/greeting.sp"), "new\r\n") << c.target;
    EXPECT_EQ(*made_hidden, 1) << c.target;
    ASSERT_EQ(given.size(), 1U) << c.target;
    const DWORD reported = target.dwFileAttributes & taken;
    EXPECT_EQ(given[0].FileAttributes, reported != 0 ? reported : DWORD{FILE_ATTRIBUTE_NORMAL})
        << c.target;
    EXPECT_EQ(given[0].CreationTime.LowPart, target.ftCreationTime.dwLowDateTime) << c.target;
    EXPECT_EQ(static_cast<DWORD>(given[0].CreationTime.HighPart),
              target.ftCreationTime.dwHighDateTime)
        << c.target;
    EXPECT_EQ(given[0].LastWriteTime.QuadPart, 0) << "the other times are the writing's";
    SetFileAttributesW(path.c_str(), FILE_ATTRIBUTE_NORMAL);
  }
}

// The DACL in `security` in SDDL, "none" where it has none.
std::wstring sddl_of(PSECURITY_DESCRIPTOR security) {
  LPWSTR text = nullptr;
  if (ConvertSecurityDescriptorToStringSecurityDescriptorW(
          security, SDDL_REVISION_1, DACL_SECURITY_INFORMATION, &text, nullptr) == 0) {
    return L"unreadable";
  }
  std::wstring sddl = text;
  LocalFree(text);
  return sddl.empty() ? L"none" : sddl;
}

// Wine keeps no DACL that it is given, so the calls stand in for it here:
// the DACL read from the target is given to the new file as it is, its
// inherited entries inherited again unless it is protected; a file system
// that keeps no security is written all the same.
TEST_F(WindowsFilesTest, TheNewFileTakesTheTargetsDacl) {
  constexpr SECURITY_INFORMATION dacl_only = DACL_SECURITY_INFORMATION;
  struct Case {
    const wchar_t* target;  // SDDL; nullptr: no security on this file system
    const wchar_t* given;   // "": not given at all
    SECURITY_INFORMATION which;
  };
  const Case cases[] = {
      {L"D:P(A;;FA;;;WD)", L"D:(A;;FA;;;WD)", dacl_only | PROTECTED_DACL_SECURITY_INFORMATION},
      {L"D:(A;;FR;;;WD)(A;ID;FA;;;BA)", L"D:(A;;FR;;;WD)(A;ID;FA;;;BA)",
       dacl_only | UNPROTECTED_DACL_SECURITY_INFORMATION},
      {L"D:P", L"D:", dacl_only | PROTECTED_DACL_SECURITY_INFORMATION},
      {L"O:WD", L"", 0},
      {nullptr, L"", 0},
  };
  for (const Case& c : cases) {
    const std::wstring label = c.target != nullptr ? c.target : L"no security";
    drive_.write("sp/cfg/greeting.sp", "old\r\n");
    WindowsCalls calls = quiet_calls();
    calls.get_dacl = [&c](HANDLE, PSECURITY_DESCRIPTOR* security) -> BOOL {
      if (c.target == nullptr) {
        SetLastError(ERROR_NOT_SUPPORTED);
        return FALSE;
      }
      return ConvertStringSecurityDescriptorToSecurityDescriptorW(c.target, SDDL_REVISION_1,
                                                                  security, nullptr);
    };
    std::wstring given;
    SECURITY_INFORMATION which = 0;
    calls.set_dacl = [&](HANDLE, SECURITY_INFORMATION asked, PACL dacl) -> BOOL {
      SECURITY_DESCRIPTOR security{};
      InitializeSecurityDescriptor(&security, SECURITY_DESCRIPTOR_REVISION);
      SetSecurityDescriptorDacl(&security, TRUE, dacl, FALSE);
      given = sddl_of(&security);
      which = asked;
      return TRUE;
    };
    WindowsHost host(calls);
    EXPECT_EQ(rewrite(host), Failure::none) << label;
    EXPECT_EQ(drive_.read("sp/cfg/greeting.sp"), "new\r\n") << label;
    EXPECT_EQ(given, c.given) << label;
    EXPECT_EQ(which, c.which) << label;
  }
}

// open_write() first asks for writing with deletion and, refused access, for writing alone. A
// read-only file and a directory refuse both, so the rewrite ends at the opening and no temporary
// file is made.
TEST_F(WindowsFilesTest, WhatCannotBeWrittenIsRefusedAndKept) {
  const std::wstring path = (drive_.root() / "sp/cfg/greeting.sp").wstring();
  ASSERT_NE(SetFileAttributesW(path.c_str(), FILE_ATTRIBUTE_READONLY), 0);
  WindowsHost host(quiet_calls());
  EXPECT_EQ(rewrite(host), Failure::access_denied);
  // Windows will not delete a read-only file, nor open it for writing, so the attribute is taken
  // off as soon as the refusal has been seen.
  SetFileAttributesW(path.c_str(), FILE_ATTRIBUTE_NORMAL);
  EXPECT_EQ(drive_.read("sp/cfg/greeting.sp"), "old\r\n");
  EXPECT_EQ(host.open_write(R"(C:\SP\CFG)").failure, Failure::access_denied);
  EXPECT_EQ(host.open_write(R"(C:\SP\CFG\MISSING.SP)").failure, Failure::not_found);
  EXPECT_EQ(names_in_cfg(), std::set<std::string>{"greeting.sp"});
}

// Another program holding the greeting file open for reading. One that
// does not share writing refuses the opening, as Windows has it; one that
// shares writing but not deletion, as the C runtime's fopen and most viewers
// do, leaves writing in place; one that shares deletion too lets the file
// be replaced. Either way the file is updated, as on Linux.
TEST_F(WindowsFilesTest, AFileHeldByAnotherProgramIsUpdatedWhereWindowsAllows) {
  const std::wstring path = (drive_.root() / "sp/cfg/greeting.sp").wstring();
  struct Case {
    const char* what;
    DWORD share;
    Failure failure;
  };
  // The host asks for writing and deletion, then for writing alone. A holder that shares reading
  // only refuses both; one that also shares writing refuses the first and grants the second, which
  // leads to writing in place; the last one grants the first.
  const Case cases[] = {
      {"shared for nothing", 0, Failure::sharing_violation},
      {"shared for reading", FILE_SHARE_READ, Failure::sharing_violation},
      {"shared for reading and writing", FILE_SHARE_READ | FILE_SHARE_WRITE, Failure::none},
      {"shared for everything", FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
       Failure::none},
  };
  for (const Case& c : cases) {
    drive_.write("sp/cfg/greeting.sp", "old\r\n");
    HANDLE held = CreateFileW(path.c_str(), GENERIC_READ, c.share, nullptr, OPEN_EXISTING,
                              FILE_ATTRIBUTE_NORMAL, nullptr);
    ASSERT_NE(held, INVALID_HANDLE_VALUE) << c.what;
    WindowsHost host(quiet_calls());
    EXPECT_EQ(rewrite(host), c.failure) << c.what;
    // Let go before the content is checked, since a holder that shares nothing would keep the
    // check from reading the file too.
    CloseHandle(held);
    EXPECT_EQ(drive_.read("sp/cfg/greeting.sp"), c.failure == Failure::none ? "new\r\n" : "old\r\n")
        << c.what;
    EXPECT_EQ(names_in_cfg(), std::set<std::string>{"greeting.sp"}) << c.what;
  }
}

TEST_F(WindowsFilesTest, DiscardAndAnEndingHostKeepTheOldContent) {
  {
    WindowsHost host(quiet_calls());
    const Outcome<FileHandle> opened = host.open_write(greeting);
    ASSERT_TRUE(opened.ok());
    // The cut and the write go to the temporary file, so discard() only has to remove that file
    // for the target to be as it was.
    host.cut(opened.value);
    host.write(opened.value, "lost\r\n");
    host.discard(opened.value);
    EXPECT_EQ(drive_.read("sp/cfg/greeting.sp"), "old\r\n");
    EXPECT_EQ(names_in_cfg(), std::set<std::string>{"greeting.sp"});

    // Never closed on purpose: the host ends with the block, and its destructor must drop the open
    // replacement in the same way. The checks come after the block for that reason.
    const Outcome<FileHandle> left_open = host.open_write(greeting);
    ASSERT_TRUE(left_open.ok());
    host.write(left_open.value, "lost\r\n");
  }
  EXPECT_EQ(drive_.read("sp/cfg/greeting.sp"), "old\r\n");
  EXPECT_EQ(names_in_cfg(), std::set<std::string>{"greeting.sp"});
}

// A replacement would leave the second name with the old content, and a
// directory that takes no new file leaves no other way.
TEST_F(WindowsFilesTest, SomeFilesAreWrittenInPlace) {
  const fs::path other = drive_.root() / "other-name.sp";
  // With two names the file's link count is 2, and writing_record() replaces only a file whose
  // count is 1. Both names must then show the new content.
  fs::create_hard_link(drive_.root() / "sp/cfg/greeting.sp", other);
  {
    WindowsHost host(quiet_calls());
    EXPECT_EQ(rewrite(host, "both\r\n"), Failure::none);
  }
  EXPECT_EQ(drive_.read("sp/cfg/greeting.sp"), "both\r\n");
  EXPECT_EQ(drive_.read("other-name.sp"), "both\r\n");
  // Brings the link count back to 1, so that the second half of the test goes in place for its own
  // reason and not because of the link.
  fs::remove(other);

  WindowsCalls calls = drive_.calls();
  calls.create_file = [real = calls.create_file](LPCWSTR path, DWORD access, DWORD share,
                                                 LPSECURITY_ATTRIBUTES security, DWORD how,
                                                 DWORD flags, HANDLE model) {
    // Only the making of new files is refused. The target is opened with OPEN_EXISTING and passes
    // through, which leaves the host with a writable file but no room for a temporary one beside
    // it.
    if (how == CREATE_NEW) {
      SetLastError(ERROR_ACCESS_DENIED);
      return INVALID_HANDLE_VALUE;
    }
    return real(path, access, share, security, how, flags, model);
  };
  WindowsHost host(calls);
  EXPECT_EQ(rewrite(host, "in place, longer\r\n"), Failure::none);
  // Written in place, a file keeps its length unless it is cut: 7 bytes over the former 18 would
  // leave 11 old ones at the end.
  EXPECT_EQ(rewrite(host, "short\r\n"), Failure::none);  // cut to its new length
  EXPECT_EQ(drive_.read("sp/cfg/greeting.sp"), "short\r\n");
  EXPECT_EQ(names_in_cfg(), std::set<std::string>{"greeting.sp"});
}

TEST_F(WindowsFilesTest, EveryFailedStepOfTheRewriteLeavesTheTargetAsItWas) {
  struct Case {
    const char* step;
    std::function<void(WindowsCalls&)> inject;
    Failure failure;
  };
  const Case cases[] = {
      {"opening the target",
       [](WindowsCalls& c) { fail_nth(c.create_file, 1, ERROR_NOT_READY, INVALID_HANDLE_VALUE); },
       Failure::not_ready},
      {"type of the target",
       [](WindowsCalls& c) { fail_nth(c.get_file_type, 1, ERROR_GEN_FAILURE, DWORD{0}); },
       Failure::device_fault},
      {"links of the target",
       [](WindowsCalls& c) {
         fail_nth(c.get_file_information_by_handle, 1, ERROR_NOT_READY, BOOL{FALSE});
       },
       Failure::not_ready},
      {"final path of the target",
       [](WindowsCalls& c) {
         fail_nth(c.get_final_path_name_by_handle, 1, ERROR_NOT_ENOUGH_MEMORY, DWORD{0});
       },
       Failure::out_of_memory},
      {"random name", [](WindowsCalls& c) { fail_nth(c.gen_random, 1, 0, NTSTATUS{-1}); },
       Failure::other},
      {"creating the temporary file",
       [](WindowsCalls& c) { fail_nth(c.create_file, 2, ERROR_DISK_FULL, INVALID_HANDLE_VALUE); },
       Failure::directory_full},
      {"reading the target's DACL",
       [](WindowsCalls& c) { fail_nth(c.get_dacl, 1, ERROR_NOT_ENOUGH_MEMORY, BOOL{FALSE}); },
       Failure::out_of_memory},
      {"giving the temporary file the DACL",
       [](WindowsCalls& c) { fail_nth(c.set_dacl, 1, ERROR_GEN_FAILURE, BOOL{FALSE}); },
       Failure::device_fault},
      {"cutting",
       [](WindowsCalls& c) { fail_nth(c.set_end_of_file, 1, ERROR_WRITE_FAULT, BOOL{0}); },
       Failure::write_fault},
      {"writing", [](WindowsCalls& c) { fail_nth(c.write_file, 1, ERROR_DISK_FULL, BOOL{FALSE}); },
       Failure::disk_full},
      {"flushing",
       [](WindowsCalls& c) { fail_nth(c.flush_file_buffers, 1, ERROR_GEN_FAILURE, BOOL{FALSE}); },
       Failure::device_fault},
      {"giving the target's attributes",
       [](WindowsCalls& c) {
         fail_when(
             c.set_file_information_by_handle,
             [](HANDLE, FILE_INFO_BY_HANDLE_CLASS kind, LPVOID, DWORD) {
               return kind == FileBasicInfo;
             },
             ERROR_GEN_FAILURE, BOOL{FALSE});
       },
       Failure::device_fault},
      {"renaming refused at every try, and the old file then held from writing too",
       [](WindowsCalls& c) {
         windows_testing::fail_every_rename(c, ERROR_ACCESS_DENIED);
         auto openings = std::make_shared<int>(0);  // the target's, the temporary file's
         fail_when(
             c.create_file, [openings](auto&&...) { return ++*openings > 2; },
             ERROR_SHARING_VIOLATION, INVALID_HANDLE_VALUE);
       },
       Failure::sharing_violation},
      {"renaming, the device failing",
       [](WindowsCalls& c) {
         windows_testing::fail_renames(
             c, [](int nth) { return nth == 1; }, ERROR_GEN_FAILURE);
       },
       Failure::device_fault},
      {"no rename by handle, then no way to move it over",
       [](WindowsCalls& c) {
         windows_testing::fail_every_rename(c, ERROR_INVALID_PARAMETER);
         fail_nth(c.move_file_ex, 1, ERROR_GEN_FAILURE, BOOL{FALSE});
       },
       Failure::device_fault},
  };
  for (const Case& c : cases) {
    drive_.write("sp/cfg/greeting.sp", "old\r\n");
    WindowsCalls failing = quiet_calls();
    c.inject(failing);
    WindowsHost host(failing);
    EXPECT_EQ(rewrite(host), c.failure) << c.step;
    EXPECT_EQ(drive_.read("sp/cfg/greeting.sp"), "old\r\n") << c.step;
    EXPECT_EQ(names_in_cfg(), std::set<std::string>{"greeting.sp"}) << c.step;
  }
}

// Each way to rename the new file over the name, where the ways before it
// are not there (a Windows before 1607, a file system without POSIX
// semantics or without renames through a handle): the name takes the new
// content with the target's attributes, and nothing stays beside it.
TEST_F(WindowsFilesTest, EachWayToRenameOverTheNameTakesTheTargetsPlace) {
  struct Case {
    const char* way;
    DWORD posix_error;      // of FileRenameInfoEx; 0: it renames
    DWORD replacing_error;  // of FileRenameInfo; 0: it renames
    int moves;              // by MoveFileExW
  };
  const Case cases[] = {
      {"with POSIX semantics", 0, 0, 0},
      {"replacing", ERROR_INVALID_PARAMETER, 0, 0},
      {"replacing, on a file system without POSIX semantics", ERROR_NOT_SUPPORTED, 0, 0},
      {"by name", ERROR_INVALID_PARAMETER, ERROR_INVALID_FUNCTION, 1},
      {"by name, where no class of it is known", ERROR_CALL_NOT_IMPLEMENTED, ERROR_NOT_SUPPORTED,
       1},
  };
  const std::wstring path = (drive_.root() / "sp/cfg/greeting.sp").wstring();
  for (const Case& c : cases) {
    drive_.write("sp/cfg/greeting.sp", "old\r\n");
    ASSERT_NE(SetFileAttributesW(path.c_str(), FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_ARCHIVE), 0);
    WindowsCalls calls = quiet_calls();
    // Wine has no FileRenameInfoEx: the first case stands in for it with
    // the rename it does have.
    calls.set_file_information_by_handle = [real = calls.set_file_information_by_handle, c](
                                               HANDLE file, FILE_INFO_BY_HANDLE_CLASS kind,
                                               LPVOID information, DWORD size) -> BOOL {
      const DWORD error = kind == file_rename_info_ex ? c.posix_error
                          : kind == FileRenameInfo    ? c.replacing_error
                                                      : 0;
      if (error != 0) {
        SetLastError(error);
        return FALSE;
      }
      if (kind != file_rename_info_ex) return real(file, kind, information, size);
      auto* request = static_cast<FILE_RENAME_INFO*>(information);
      EXPECT_EQ(request->Flags,
                DWORD{FILE_RENAME_FLAG_REPLACE_IF_EXISTS | FILE_RENAME_FLAG_POSIX_SEMANTICS});
      request->Flags = 0;
      request->ReplaceIfExists = TRUE;
      return real(file, FileRenameInfo, information, size);
    };
    auto moves = std::make_shared<int>(0);
    windows_testing::count_calls(calls.move_file_ex, moves);
    WindowsHost host(calls);
    EXPECT_EQ(rewrite(host), Failure::none) << c.way;
    EXPECT_EQ(drive_.read("sp/cfg/greeting.sp"), "new\r\n") << c.way;
    EXPECT_EQ(names_in_cfg(), std::set<std::string>{"greeting.sp"}) << c.way;
    EXPECT_EQ(*moves, c.moves) << c.way;
    EXPECT_EQ(GetFileAttributesW(path.c_str()) & (FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_ARCHIVE),
              DWORD{FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_ARCHIVE})
        << c.way;
    SetFileAttributesW(path.c_str(), FILE_ATTRIBUTE_NORMAL);
  }
}

// A RAM disk, a volume without a drive letter and, under Wine, a path of
// some 260 characters give no final path: the file is replaced as it was
// opened, its name as the directory spells it.
TEST_F(WindowsFilesTest, AFileWithoutAFinalPathIsReplacedAsItWasOpened) {
  for (const DWORD error :
       {DWORD{ERROR_INVALID_FUNCTION}, DWORD{ERROR_PATH_NOT_FOUND}, DWORD{ERROR_MORE_DATA}}) {
    drive_.write("sp/cfg/greeting.sp", "old\r\n");
    WindowsCalls failing = quiet_calls();
    fail_every(failing.get_final_path_name_by_handle, error, DWORD{0});  // at every buffer size
    auto replacements = std::make_shared<int>(0);
    failing.set_file_information_by_handle =
        [real = failing.set_file_information_by_handle, replacements](
            HANDLE file, FILE_INFO_BY_HANDLE_CLASS kind, LPVOID information, DWORD size) {
          const BOOL done = real(file, kind, information, size);
          if (done != 0 && windows_testing::renames(kind)) ++*replacements;
          return done;
        };
    WindowsHost host(failing);
    EXPECT_EQ(rewrite(host), Failure::none) << error;
    EXPECT_EQ(drive_.read("sp/cfg/greeting.sp"), "new\r\n") << error;
    EXPECT_EQ(names_in_cfg(), std::set<std::string>{"greeting.sp"}) << error;
    EXPECT_EQ(*replacements, 1) << error;
  }
}

// Then a symbolic link or a junction under the greeting file's name is
// written through in place, so that it stays a link to the file it names.
TEST_F(WindowsFilesTest, ALinkWithoutAFinalPathIsWrittenThrough) {
  WindowsCalls failing = quiet_calls();
  fail_every(failing.get_final_path_name_by_handle, ERROR_INVALID_FUNCTION, DWORD{0});
  failing.find_first_file = [real = failing.find_first_file](LPCWSTR path, FINDEX_INFO_LEVELS level,
                                                             LPVOID data, FINDEX_SEARCH_OPS search,
                                                             LPVOID filter, DWORD flags) {
    HANDLE found = real(path, level, data, search, filter, flags);
    // Marks the real entry as a link, which path_as_opened() takes as a reason to give no path, so
    // no link has to exist on the disk.
    static_cast<WIN32_FIND_DATAW*>(data)->dwFileAttributes |= FILE_ATTRIBUTE_REPARSE_POINT;
    return found;
  };
  auto made = std::make_shared<int>(0);
  windows_testing::count_calls(failing.gen_random, made);  // each temporary file's name
  WindowsHost host(failing);
  EXPECT_EQ(rewrite(host), Failure::none);
  EXPECT_EQ(drive_.read("sp/cfg/greeting.sp"), "new\r\n");
  // No random name was asked for, so no temporary file was tried: the content went straight
  // through the opened handle.
  EXPECT_EQ(*made, 0);
}

// Under Wine the final path of a file in a root of 245 characters cannot be had.
TEST_F(WindowsFilesTest, AFileInADeepRootIsReplaced) {
  // Fills the root up to 245 characters, separator included: a test drive root of 40 gets a folder
  // of 204. The greeting file's path adds 19 more and comes to 264, beyond the classic limit of
  // 260. The drive's own root must be shorter than 244 characters.
  const fs::path deep = drive_.root() / std::string(245 - drive_.root().wstring().size() - 1, 'd');
  fs::create_directories(deep / "sp/cfg");
  // The unnamed stream closes at the end of the statement. Left open for writing, it would
  // conflict with the host's opening, which shares reading only.
  std::ofstream(deep / "sp/cfg/greeting.sp", std::ios::binary) << "old\r\n";
  WindowsCalls deep_calls = quiet_calls();
  // Points C: at the deep folder instead of the drive's root and reports every other variable as
  // unset.
  deep_calls.get_environment_variable = [root = deep.wstring()](LPCWSTR name, LPWSTR buffer,
                                                                DWORD size) -> DWORD {
    if (std::wstring_view(name) != L"TARVOLT_DRIVE_C") {
      SetLastError(ERROR_ENVVAR_NOT_FOUND);
      return 0;
    }
    return windows_testing::give_text(root, buffer, size);
  };
  WindowsHost host(deep_calls);
  EXPECT_EQ(rewrite(host), Failure::none);
  std::ifstream file(deep / "sp/cfg/greeting.sp", std::ios::binary);
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(file), {}), "new\r\n");
}

TEST_F(WindowsFilesTest, AWriteThatTakesNothingIsAFullDisk) {
  WindowsCalls calls = drive_.calls();
  // Reports success with nothing taken. write() loops until all bytes are taken, so without its
  // check for 0 it would never end here. The failure is also kept in the record, which keeps the
  // close from committing.
  calls.write_file = [](HANDLE, LPCVOID, DWORD, LPDWORD put, LPOVERLAPPED) -> BOOL {
    *put = 0;
    return TRUE;
  };
  WindowsHost host(calls);
  EXPECT_EQ(rewrite(host), Failure::disk_full);
  EXPECT_EQ(drive_.read("sp/cfg/greeting.sp"), "old\r\n");
}

// --- Asking without writing ---

// Every entry of the drive with its size and time of last writing; the
// root's too, which a new entry would change.
std::set<std::string> state_of(const fs::path& root) {
  std::set<std::string> state;
  // One line for each entry: path, size and time of writing. Directories count as size 0, but
  // their time changes when an entry is made or removed, so even a file that was made and deleted
  // again leaves a trace.
  auto add = [&](const fs::path& path) {
    const bool file = fs::is_regular_file(path);
    state.insert(path.string() + " " + std::to_string(file ? fs::file_size(path) : 0) + " " +
                 std::to_string(fs::last_write_time(path).time_since_epoch().count()));
  };
  add(root);
  for (const auto& entry : fs::recursive_directory_iterator(root)) add(entry.path());
  return state;
}

// The check answers what open_write answers, and changes nothing on the way,
// also while another program holds the file in each way it can: no leftover
// of an earlier run is cleared either (the clock is put an hour on, so that
// open_write would clear the one laid here).
TEST_F(WindowsFilesTest, CheckWriteAnswersAsOpenWriteAndChangesNothing) {
  const fs::path file = drive_.root() / "sp/cfg/greeting.sp";
  struct Case {
    const char* what;
    const char* path;
    DWORD attributes = FILE_ATTRIBUTE_NORMAL;
    DWORD held_sharing = 0;  // another program's, when it holds the file
    DWORD error = 0;         // of the opening for writing, 0 for none
    DWORD held_access = GENERIC_READ;
  };
  constexpr DWORD everything = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;
  // The host shares reading only, so a holder that has the file open for writing conflicts with it
  // however much that holder shares; this is why the cases with GENERIC_WRITE stand apart from
  // those that only read.
  const Case cases[] = {
      {"a file", greeting},
      {"a missing file", R"(C:\SP\CFG\MISSING.SP)"},
      {"a missing directory", R"(C:\SP\NONE\GREETING.SP)"},
      {"a directory", R"(C:\SP\CFG)"},
      {"a read-only file", greeting, FILE_ATTRIBUTE_READONLY},
      {"held, shared for reading", greeting, FILE_ATTRIBUTE_NORMAL, FILE_SHARE_READ},
      {"held, shared for reading and writing", greeting, FILE_ATTRIBUTE_NORMAL,
       FILE_SHARE_READ | FILE_SHARE_WRITE},
      {"held, shared for everything", greeting, FILE_ATTRIBUTE_NORMAL, everything},
      {"held for writing, shared for reading and writing", greeting, FILE_ATTRIBUTE_NORMAL,
       FILE_SHARE_READ | FILE_SHARE_WRITE, 0, GENERIC_WRITE},
      {"held for writing, shared for everything", greeting, FILE_ATTRIBUTE_NORMAL, everything, 0,
       GENERIC_WRITE},
      {"refused", greeting, FILE_ATTRIBUTE_NORMAL, 0, ERROR_ACCESS_DENIED},
      {"a read-only medium", greeting, FILE_ATTRIBUTE_NORMAL, 0, ERROR_WRITE_PROTECT},
      {"a device fault", greeting, FILE_ATTRIBUTE_NORMAL, 0, ERROR_GEN_FAILURE},
  };
  for (const Case& c : cases) {
    drive_.write("sp/cfg/greeting.sp", "old\r\n");
    // Set after the content is written, since a read-only file could not be written again; the end
    // of the loop takes it off for the next case.
    ASSERT_NE(SetFileAttributesW(file.c_str(), c.attributes), 0) << c.what;
    HANDLE held = INVALID_HANDLE_VALUE;
    // 0 means that no other program holds the file, so a holder that shares nothing cannot be
    // given in this table.
    if (c.held_sharing != 0) {
      held = CreateFileW(file.c_str(), c.held_access, c.held_sharing, nullptr, OPEN_EXISTING,
                         FILE_ATTRIBUTE_NORMAL, nullptr);
      ASSERT_NE(held, INVALID_HANDLE_VALUE) << c.what;
    }
    drive_.write("sp/cfg/.greeting.sp.0123456789abcdef", "left\r\n");
    WindowsCalls calls = quiet_calls();
    calls.get_system_time = [real = calls.get_system_time](LPFILETIME time) {
      real(time);
      // FILETIME counts steps of 100 nanoseconds, 10,000,000 to the second. An hour is
      // 36,000,000,000 of them, more than 32 bits hold, so the two halves are joined before adding
      // and split again afterwards.
      constexpr ULONGLONG hour = ULONGLONG{3600} * 10'000'000;
      const ULONGLONG later =
          ((ULONGLONG{time->dwHighDateTime} << 32U) | time->dwLowDateTime) + hour;
      time->dwLowDateTime = static_cast<DWORD>(later);
      time->dwHighDateTime = static_cast<DWORD>(later >> 32U);
    };
    if (c.error != 0) {
      calls.create_file = [real = calls.create_file, error = c.error](
                              LPCWSTR path, DWORD access, DWORD share,
                              LPSECURITY_ATTRIBUTES security, DWORD disposition, DWORD flags,
                              HANDLE model) {
        // Openings without write access go through, so that only the target's opening meets the
        // error. Both of open_write()'s tries ask for writing and are refused alike.
        if ((access & GENERIC_WRITE) == 0) {
          return real(path, access, share, security, disposition, flags, model);
        }
        SetLastError(error);
        return INVALID_HANDLE_VALUE;
      };
    }
    // Taken after the holder and the leftover are in place, so that any difference comes from the
    // check alone.
    const std::set<std::string> before = state_of(drive_.root());
    const Failure checked = WindowsHost(calls).check_write(c.path);
    // Compared before open_write() runs, which may clear the leftover and make a temporary file.
    EXPECT_EQ(state_of(drive_.root()), before) << c.what;

    WindowsHost real(calls);
    const Outcome<FileHandle> opened = real.open_write(c.path);
    EXPECT_STREQ(failure_name(checked), failure_name(opened.failure)) << c.what;
    // Discarded rather than closed, so that a temporary file made by the opening is dropped and
    // the greeting file is not replaced.
    if (opened.ok()) real.discard(opened.value);
    if (held != INVALID_HANDLE_VALUE) CloseHandle(held);
    SetFileAttributesW(file.c_str(), FILE_ATTRIBUTE_NORMAL);
  }
}

}  // namespace
}  // namespace tarvolt::platform
