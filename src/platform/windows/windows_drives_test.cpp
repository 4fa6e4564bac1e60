/*
 * Checks how drive letters become host paths and current directories, using tables of calls with
 * no disk behind them. Each test fills a table, lets from_environment settle the drives' roots
 * from it and hands the same table to host_path or current_directory. mapping_d_to makes the table
 * the tests start from, and CaseSensitiveFolders adds folders in memory. Its folders and opened
 * listings are shared with the calls it gives out, so a test can count the listings afterwards and
 * see them closed.
 */
#include "platform/windows/windows_drives.h"

#include <algorithm>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "platform/testing/failure_names.h"
#include "platform/testing/windows/windows_test_drive.h"

namespace tarvolt::platform {
namespace {

using windows_testing::give_text;

// A table with no disk behind it: drive D: is the directory that
// GetFullPathNameW makes of TARVOLT_DRIVE_D ("drive"), `full_root`, names
// after it kept, and the system has a drive E: of its own.
WindowsCalls mapping_d_to(std::wstring full_root) {
  WindowsCalls calls;
  // Bit 0 stands for A:, so bit 4 is E:, the only drive the system itself has here.
  calls.get_logical_drives = [] { return DWORD{1U << 4U}; };
  calls.get_environment_variable = [](LPCWSTR name, LPWSTR buffer, DWORD size) -> DWORD {
    if (std::wstring_view(name) == L"TARVOLT_DRIVE_D") return give_text(L"drive", buffer, size);
    SetLastError(ERROR_ENVVAR_NOT_FOUND);
    return 0;
  };
  calls.get_full_path_name = [root = std::move(full_root)](LPCWSTR path, DWORD size, LPWSTR buffer,
                                                           LPWSTR*) {
    // The five letters of "drive" give way to the root: full_root asks for "drive\x", so the root
    // C:\work gives "C:\work\x", from which the last name is cut again. A path of fewer than five
    // characters makes substr throw, so this table cannot answer for "E:", which current_directory
    // would ask.
    return give_text(root + std::wstring(path).substr(std::wstring_view(L"drive").size()), buffer,
                     size);
  };
  return calls;
}

std::string narrow(const std::wstring& text) {
  return {text.begin(), text.end()};  // the cases are ASCII
}

TEST(WindowsDrivesTest, HostPathsTakeTheExtendedFormWhateverTheRoot) {
  // 303 characters, more than the 260 of MAX_PATH.
  const std::wstring long_root = L"C:\\" + std::wstring(300, L'd');
  struct Case {
    std::wstring full_root;  // of D:, as GetFullPathNameW gives it
    const char* canonical;
    std::wstring host_path;
  };
  const Case cases[] = {
      {L"C:\\work\\drive", R"(D:\SP\CFG\GREETING.SP)", LR"(\\?\C:\work\drive\SP\CFG\GREETING.SP)"},
      {L"C:\\work\\drive\\", "d:/sp/cfg//greeting.sp", LR"(\\?\C:\work\drive\sp\cfg\greeting.sp)"},
      {L"\\\\server\\share\\drive", R"(D:\SP\NAME.DAT)",
       LR"(\\?\UNC\server\share\drive\SP\NAME.DAT)"},
      {L"\\\\?\\C:\\work\\drive", R"(D:\SP)", LR"(\\?\C:\work\drive\SP)"},
      {L"\\\\?\\UNC\\server\\share", R"(D:\SP)", LR"(\\?\UNC\server\share\SP)"},
      {L"F:\\", R"(D:\SP)", LR"(\\?\F:\SP)"},
      {L"F:\\", R"(D:\)", LR"(\\?\F:\)"},  // the root itself, not the volume
      {long_root, R"(D:\SP)", LR"(\\?\)" + long_root + L"\\SP"},
      // What Windows drops from names in a plain path, which this form keeps.
      {L"C:\\work", R"(D:\SP.\CFG\GREETING. )", LR"(\\?\C:\work\SP\CFG\GREETING)"},
      {L"C:\\work", R"(E:\SP\CFG\GREETING.SP)", LR"(\\?\E:\SP\CFG\GREETING.SP)"},
      {L"C:\\work", R"(e:\)", LR"(\\?\E:\)"},
  };
  for (const Case& c : cases) {
    WindowsCalls calls = mapping_d_to(c.full_root);
    calls.get_file_attributes = [](LPCWSTR) { return DWORD{FILE_ATTRIBUTE_DIRECTORY}; };
    const WindowsDrives roots = WindowsDrives::from_environment(calls);
    const Outcome<std::wstring> found = roots.host_path(calls, c.canonical);
    EXPECT_EQ(found.failure, Failure::none) << c.canonical << ": " << failure_name(found.failure);
    EXPECT_EQ(narrow(found.value), narrow(c.host_path))
        << narrow(c.full_root) << " " << c.canonical;
  }
}

// The working directory comes in the plain form, whatever form the
// variable gave the root in; the root is checked in the extended form.
TEST(WindowsDrivesTest, TheCurrentDirectoryIsFoundBelowARootOfEitherForm) {
  for (const std::wstring& full_root :
       {std::wstring(LR"(C:\work\drive)"), std::wstring(LR"(\\?\C:\work\drive\)")}) {
    WindowsCalls calls = mapping_d_to(full_root);
    auto checked = std::make_shared<std::vector<std::wstring>>();
    calls.get_file_attributes = [checked](LPCWSTR path) {
      checked->emplace_back(path);
      return DWORD{FILE_ATTRIBUTE_DIRECTORY};
    };
    // Spelled in another case than the root, yet it must count as inside it: after the 14
    // characters of "C:\work\drive\" what is left is SP\CFG.
    calls.get_current_directory = [](DWORD size, LPWSTR buffer) {
      return give_text(LR"(C:\WORK\DRIVE\SP\CFG)", buffer, size);
    };
    const WindowsDrives roots = WindowsDrives::from_environment(calls);
    EXPECT_EQ(roots.current_directory(calls, 'D'), "SP\\CFG") << narrow(full_root);
    EXPECT_EQ(narrow(roots.root('D').value_or(L"")), R"(C:\work\drive)");
    // One look in all: D:'s root is checked while the drives are read, E: is taken from the
    // system's drives without a look, and current_directory looks at nothing.
    EXPECT_EQ(*checked, std::vector<std::wstring>{LR"(\\?\C:\work\drive\)"}) << narrow(full_root);
  }
}

// Case-sensitive folders with no disk behind them, below D:'s root
// X:\DRIVE: a path is found only as its names are spelled here, and each
// folder lists "." and "..", then its entries in the order given.
class CaseSensitiveFolders {
 public:
  static constexpr std::wstring_view root = LR"(\\?\X:\DRIVE)";

  CaseSensitiveFolders() { folders_->emplace(root, std::vector<std::wstring>{}); }

  // A file, or a folder when `name` closes with a backslash, below the
  // folder `folder` (a path below the root, "" for the root itself).
  void add(const std::wstring& folder, const std::wstring& name) {
    // A parent has to be added before what lies in it, since at() throws for an unknown one. With
    // folder "sp" and name "cfg\", the entry "cfg" joins the list of \\?\X:\DRIVE\sp, and
    // \\?\X:\DRIVE\sp\cfg gets an empty list of its own.
    std::wstring parent(root);
    if (!folder.empty()) parent += L'\\' + folder;
    const bool is_folder = name.ends_with(L'\\');
    const std::wstring entry = is_folder ? name.substr(0, name.size() - 1) : name;
    folders_->at(parent).push_back(entry);
    if (is_folder) folders_->emplace(parent + L'\\' + entry, std::vector<std::wstring>{});
  }

  // The functions hold the shared pointers, not the object, so a copied table, or one with a
  // failure put in, still works on the state that listings() and all_closed() read.
  [[nodiscard]] WindowsCalls calls() const {
    WindowsCalls calls = mapping_d_to(L"X:\\DRIVE");
    calls.get_file_attributes = [folders = folders_](LPCWSTR path) {
      return attributes(*folders, path);
    };
    calls.find_first_file = [folders = folders_, open = open_](
                                LPCWSTR pattern, FINDEX_INFO_LEVELS level, LPVOID data,
                                FINDEX_SEARCH_OPS search, LPVOID, DWORD flags) -> HANDLE {
      std::wstring_view folder = pattern;
      // The last two characters are taken off unseen; the condition below then makes sure that
      // they were "\*". A pattern, level, search or flag other than those expected fails and is
      // not counted as a listing.
      const auto listed = folders->find(std::wstring(folder.substr(0, folder.size() - 2)));
      if (!folder.ends_with(L"\\*") || level != FindExInfoBasic ||
          search != FindExSearchNameMatch || flags != 0 || listed == folders->end()) {
        SetLastError(ERROR_PATH_NOT_FOUND);
        return INVALID_HANDLE_VALUE;
      }
      std::vector<std::wstring> entries = {L".", L".."};
      entries.insert(entries.end(), listed->second.begin(), listed->second.end());
      open->push_back({std::move(entries), 0});
      give(open->back(), data);
      // The handle is the listing's place in the list plus one, so the first is 1 and none is
      // null. Closed listings stay in the list, which keeps later handles and the count right.
      return reinterpret_cast<HANDLE>(static_cast<std::uintptr_t>(open->size()));
    };
    calls.find_next_file = [open = open_](HANDLE listing, LPWIN32_FIND_DATAW data) -> BOOL {
      Listing& state = open->at(reinterpret_cast<std::uintptr_t>(listing) - 1);
      // The opening already gave the first entry, so the position moves on before anything is
      // given. A folder with one file has three entries: two calls give ".." and the file, and the
      // third ends the listing.
      if (++state.next == state.entries.size()) {
        SetLastError(ERROR_NO_MORE_FILES);
        return FALSE;
      }
      give(state, data);
      return TRUE;
    };
    calls.find_close = [open = open_](HANDLE listing) -> BOOL {
      open->at(reinterpret_cast<std::uintptr_t>(listing) - 1).closed = true;
      return TRUE;
    };
    return calls;
  }

  [[nodiscard]] std::size_t listings() const { return open_->size(); }
  [[nodiscard]] bool all_closed() const {
    return std::ranges::all_of(*open_, [](const Listing& l) { return l.closed; });
  }

 private:
  struct Listing {
    std::vector<std::wstring> entries;
    std::size_t next = 0;
    bool closed = false;
  };
  using Folders = std::map<std::wstring, std::vector<std::wstring>, std::less<>>;

  static void give(const Listing& listing, LPVOID data) {
    auto* found = static_cast<LPWIN32_FIND_DATAW>(data);
    *found = WIN32_FIND_DATAW{};
    // copy writes no closing null; the cleared structure supplies it, as at most MAX_PATH - 1
    // characters are copied. The attributes stay 0, so an entry does not tell whether it is a
    // folder.
    listing.entries[listing.next].copy(found->cFileName, MAX_PATH - 1);
  }

  // Names are compared exactly. Folders are tried first, because a folder's name also stands in
  // its parent's list and would otherwise pass for a file. With only "sp" below the root, SP has a
  // known parent and gives ERROR_FILE_NOT_FOUND, while SP\CFG has none and gives
  // ERROR_PATH_NOT_FOUND.
  static DWORD attributes(const Folders& folders, std::wstring_view path) {
    if (path.ends_with(L'\\')) path.remove_suffix(1);  // a folder as such
    if (folders.contains(path)) return FILE_ATTRIBUTE_DIRECTORY;
    const std::size_t slash = path.rfind(L'\\');
    const auto parent = folders.find(path.substr(0, slash));
    if (parent == folders.end()) {
      SetLastError(ERROR_PATH_NOT_FOUND);
    } else if (std::ranges::find(parent->second, path.substr(slash + 1)) != parent->second.end()) {
      return FILE_ATTRIBUTE_ARCHIVE;
    } else {
      SetLastError(ERROR_FILE_NOT_FOUND);
    }
    return INVALID_FILE_ATTRIBUTES;
  }

  std::shared_ptr<Folders> folders_ = std::make_shared<Folders>();
  std::shared_ptr<std::vector<Listing>> open_ = std::make_shared<std::vector<Listing>>();
};

TEST(WindowsDrivesTest, NamesAreFoundInAnyCaseInCaseSensitiveFolders) {
  struct Case {
    const char* what;
    std::vector<std::pair<std::wstring, std::wstring>> entries;  // folder, name
    const char* canonical;
    std::wstring host_path;  // below the root
    std::size_t listings;
  };
  // Upper-case letters come before lower-case ones in character order, so Sp wins over sp, and
  // GREETING.sp over Greeting.SP. The names greeting.spx and greeting.s are one character too long
  // and one too short to match. Looking for RUN costs the second listing, and NAME.DAT below it
  // costs none.
  const Case cases[] = {
      {"lower-case names",
       {{L"", L"sp\\"}, {L"sp", L"cfg\\"}, {L"sp\\cfg", L"greeting.sp"}},
       R"(D:\SP\CFG\GREETING.SP)",
       LR"(\sp\cfg\greeting.sp)",
       3},
      {"the lowest of several, in whatever order they are listed",
       {{L"", L"Sp\\"},
        {L"", L"sp\\"},
        {L"Sp", L"greeting.sp"},
        {L"Sp", L"Greeting.SP"},
        {L"Sp", L"GREETING.sp"}},
       R"(D:\SP\GREETING.SP)",
       LR"(\Sp\GREETING.sp)",
       2},
      {"as spelled first, and then no folder listed",
       {{L"", L"SP\\"}, {L"SP", L"greeting.sp"}, {L"SP", L"GREETING.SP"}},
       R"(D:\SP\GREETING.SP)",
       LR"(\SP\GREETING.SP)",
       0},
      {"a missing name stays as spelled, below the names found",
       {{L"", L"sp\\"}, {L"sp", L"greeting.spx"}, {L"sp", L"greeting.s"}},
       R"(D:\SP\GREETING.SP)",
       LR"(\sp\GREETING.SP)",
       2},
      {"and so do the names below a missing folder",
       {{L"", L"sp\\"}, {L"sp", L"cfg"}},
       R"(D:\SP\RUN\NAME.DAT)",
       LR"(\sp\RUN\NAME.DAT)",
       2},
  };
  for (const Case& c : cases) {
    CaseSensitiveFolders folders;
    for (const auto& [folder, name] : c.entries) folders.add(folder, name);
    const WindowsCalls calls = folders.calls();
    const WindowsDrives roots = WindowsDrives::from_environment(calls);
    const Outcome<std::wstring> found = roots.host_path(calls, c.canonical);
    EXPECT_EQ(found.failure, Failure::none) << c.what << ": " << failure_name(found.failure);
    EXPECT_TRUE(found.value == std::wstring(CaseSensitiveFolders::root) + c.host_path)
        << c.what << ": " << narrow(found.value);
    EXPECT_EQ(folders.listings(), c.listings) << c.what;
    EXPECT_TRUE(folders.all_closed()) << c.what;
  }
}

// A folder that cannot be listed must not pass for one that lacks the name: a missing name gives
// Failure::none, a failed listing its own failure. Whatever was opened before has to be closed all
// the same.
TEST(WindowsDrivesTest, AListingThatFailsGivesItsFailure) {
  struct Case {
    const char* what;
    std::function<void(WindowsCalls&)> inject;
    Failure failure;
  };
  const Case cases[] = {
      {"opening the listing",
       [](WindowsCalls& c) {
         // The first opening lists the root and finds sp; the second, for sp itself, is refused.
         windows_testing::fail_nth(c.find_first_file, 2, ERROR_ACCESS_DENIED, INVALID_HANDLE_VALUE);
       },
       Failure::access_denied},
      {"reading the listing",
       [](WindowsCalls& c) {
         // The root's listing is open and has given "." when this read fails, so it still has to
         // be closed.
         windows_testing::fail_nth(c.find_next_file, 1, ERROR_GEN_FAILURE, BOOL{FALSE});
       },
       Failure::device_fault},
  };
  for (const Case& c : cases) {
    CaseSensitiveFolders folders;
    folders.add(L"", L"sp\\");
    folders.add(L"sp", L"greeting.sp");
    WindowsCalls calls = folders.calls();
    // Reading the drives opens no listing, so the counting of calls in effect starts with
    // host_path.
    c.inject(calls);
    const WindowsDrives roots = WindowsDrives::from_environment(calls);
    const Failure failure = roots.host_path(calls, R"(D:\SP\GREETING.SP)").failure;
    EXPECT_EQ(failure, c.failure) << c.what << ": " << failure_name(failure);
    EXPECT_TRUE(folders.all_closed()) << c.what;
  }
}

}  // namespace
}  // namespace tarvolt::platform
