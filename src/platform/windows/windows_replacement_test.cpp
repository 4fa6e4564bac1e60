// The Windows rewrite against what others do to its files meanwhile: holds
// that pass, a directory whose files may not be deleted, and any two of its
// calls failing in the commit.
#include <algorithm>
#include <filesystem>
#include <functional>
#include <memory>
#include <numeric>
#include <set>
#include <string>
#include <type_traits>
#include <vector>

#include <gtest/gtest.h>

#include "platform/testing/failure_names.h"
#include "platform/testing/windows/windows_rewrite_testing.h"
#include "platform/testing/windows/windows_test_drive.h"
#include "platform/windows/windows_host.h"

namespace tarvolt::platform {
namespace {

using windows_testing::fail_every;
using windows_testing::fail_when;
using windows_testing::last_name;
using windows_testing::rewrite;
using windows_testing::TestDrive;

class WindowsReplacementTest : public ::testing::Test {
 protected:
  void SetUp() override { fresh(); }

  void fresh() const {
    std::error_code ignored;
    std::filesystem::remove_all(drive_.root() / "sp", ignored);
    drive_.write("sp/cfg/greeting.sp", "old\r\n");
  }

  // The drive's calls; the pauses between tries are kept, not waited for.
  [[nodiscard]] WindowsCalls quiet_calls() {
    WindowsCalls calls = drive_.calls();
    pauses_.clear();
    calls.sleep = [this](DWORD pause) { pauses_.push_back(pause); };
    return calls;
  }

  [[nodiscard]] std::string greeting_file() const { return drive_.read("sp/cfg/greeting.sp"); }

  // The names beside the greeting file.
  [[nodiscard]] std::set<std::string> strays() const {
    std::set<std::string> names = drive_.names_in("sp/cfg");
    names.erase("greeting.sp");
    return names;
  }

  TestDrive drive_;
  std::vector<DWORD> pauses_;
};

// --- Holds that pass ---

// A call of the rewrite that someone holds a file from: the first `tries`
// of it fail with `error`.
struct Hold {
  const char* call;
  std::vector<DWORD> errors;
  std::function<void(WindowsCalls&, int tries, DWORD error)> inject;
  bool fails_when_it_lasts;  // false: the rewrite writes in place instead
};

// Fails the first `tries` calls through `call`.
template <class R, class... Args>
void fail_first(std::function<R(Args...)>& call, int tries, DWORD error, R failed) {
  auto count = std::make_shared<int>(0);
  fail_when(
      call, [count, tries](Args...) { return ++*count <= tries; }, error, failed);
}

std::vector<Hold> holds() {
  return {
      {"opening the greeting file",
       {ERROR_SHARING_VIOLATION, ERROR_LOCK_VIOLATION},
       [](WindowsCalls& c, int tries, DWORD error) {
         // Both openings of one try fail: with the deletion and without.
         auto count = std::make_shared<int>(0);
         fail_when(
             c.create_file,
             [count, tries](LPCWSTR, DWORD access, DWORD, LPSECURITY_ATTRIBUTES, DWORD how, DWORD,
                            HANDLE) {
               if (how != OPEN_EXISTING || (access & GENERIC_WRITE) == 0) return false;
               if ((access & DELETE) != 0) ++*count;
               return *count <= tries;
             },
             error, INVALID_HANDLE_VALUE);
       },
       true},
      {"renaming over the name",
       {ERROR_SHARING_VIOLATION, ERROR_LOCK_VIOLATION, ERROR_ACCESS_DENIED},
       [](WindowsCalls& c, int tries, DWORD error) {
         windows_testing::fail_renames(
             c, [tries](int nth) { return nth <= tries; }, error);
       },
       false},
      {"moving over, where no handle is renamed",
       {ERROR_SHARING_VIOLATION, ERROR_LOCK_VIOLATION, ERROR_ACCESS_DENIED},
       [](WindowsCalls& c, int tries, DWORD error) {
         windows_testing::fail_every_rename(c, ERROR_INVALID_PARAMETER);
         fail_first(c.move_file_ex, tries, error, BOOL{FALSE});
       },
       false},
  };
}

// A hold that passes within about a second costs the run nothing; one that
// lasts longer ends it cleanly, the old file and nothing beside it, but
// for the old file held from a rename, which then takes the new content in
// place.
TEST_F(WindowsReplacementTest, AHoldThatPassesIsWaitedForAboutASecond) {
  constexpr int tries = 5;
  for (const Hold& hold : holds()) {
    for (const DWORD error : hold.errors) {
      for (const int failed_tries : {1, tries - 1, tries}) {
        fresh();
        WindowsCalls calls = quiet_calls();
        hold.inject(calls, failed_tries, error);
        WindowsHost host(calls);
        const Failure failure = rewrite(host);
        const std::string label = std::string(hold.call) + ", error " + std::to_string(error) +
                                  ", " + std::to_string(failed_tries) + " tries failed";
        const bool lasts = failed_tries == tries && hold.fails_when_it_lasts;
        EXPECT_EQ(failure == Failure::none, !lasts) << label << ": " << failure_name(failure);
        EXPECT_EQ(greeting_file(), lasts ? "old\r\n" : "new\r\n") << label;
        EXPECT_EQ(strays(), std::set<std::string>{}) << label;
        EXPECT_EQ(pauses_.size(), static_cast<std::size_t>(std::min(failed_tries, tries - 1)))
            << label;
        for (std::size_t i = 1; i < pauses_.size(); ++i) EXPECT_GT(pauses_[i], pauses_[i - 1]);
        const DWORD waited = std::accumulate(pauses_.begin(), pauses_.end(), DWORD{0});
        EXPECT_LE(waited, 1000U) << label;
        if (failed_tries == tries) {
          EXPECT_GE(waited, 500U) << label;
        }
      }
    }
  }
}

// Where the rename stays refused and the new content goes into the old
// file in place, its opening waits as well: another run's new file, just
// renamed over the name, is held by that run for a moment.
TEST_F(WindowsReplacementTest, AWriteInPlaceAfterARefusedRenameWaitsForAPassingHold) {
  for (const int failed_tries : {1, 4, 5}) {
    fresh();
    WindowsCalls calls = quiet_calls();
    windows_testing::fail_every_rename(calls, ERROR_ACCESS_DENIED);
    auto count = std::make_shared<int>(0);
    fail_when(
        calls.create_file,
        [count, failed_tries](LPCWSTR, DWORD access, DWORD, LPSECURITY_ATTRIBUTES, DWORD how, DWORD,
                              HANDLE) {
          const bool in_place = how == OPEN_EXISTING && access == GENERIC_WRITE;
          return in_place && ++*count <= failed_tries;
        },
        ERROR_SHARING_VIOLATION, INVALID_HANDLE_VALUE);
    WindowsHost host(calls);
    const bool lasts = failed_tries == 5;
    const std::string label = std::to_string(failed_tries) + " tries failed";
    EXPECT_EQ(rewrite(host), lasts ? Failure::sharing_violation : Failure::none) << label;
    EXPECT_EQ(greeting_file(), lasts ? "old\r\n" : "new\r\n") << label;
    EXPECT_EQ(strays(), std::set<std::string>{}) << label;
  }
}

// A refusal that does not pass gives its failure at once.
TEST_F(WindowsReplacementTest, ALastingRefusalIsNotWaitedFor) {
  const std::wstring path = (drive_.root() / "sp/cfg/greeting.sp").wstring();
  ASSERT_NE(SetFileAttributesW(path.c_str(), FILE_ATTRIBUTE_READONLY), 0);
  {
    WindowsHost host(quiet_calls());
    EXPECT_EQ(rewrite(host), Failure::access_denied);
    EXPECT_EQ(pauses_, std::vector<DWORD>{}) << "a read-only greeting file";
  }
  SetFileAttributesW(path.c_str(), FILE_ATTRIBUTE_NORMAL);
  WindowsCalls calls = quiet_calls();
  windows_testing::fail_every_rename(calls, ERROR_GEN_FAILURE);
  WindowsHost host(calls);
  EXPECT_EQ(rewrite(host), Failure::device_fault);
  EXPECT_EQ(pauses_, std::vector<DWORD>{}) << "a device that fails";
  EXPECT_EQ(greeting_file(), "old\r\n");
  EXPECT_EQ(strays(), std::set<std::string>{});
}

// --- Files that may not be deleted ---

// A directory's permissions as the calls see them: a file named in
// `undeletable` may not be opened for deletion, renamed or deleted by name;
// where new files may not be deleted, the handle that made one may all the
// same, as Windows grants whoever makes a file all the access it asked for.
void forbid_deletion(WindowsCalls& calls,
                     const std::shared_ptr<std::set<std::wstring>>& undeletable,
                     bool new_files_too) {
  const auto refused = [undeletable](LPCWSTR path) {
    return path != nullptr && undeletable->contains(last_name(path));
  };
  auto real_create = calls.create_file;
  calls.create_file = [=](LPCWSTR path, DWORD access, DWORD share, LPSECURITY_ATTRIBUTES security,
                          DWORD how, DWORD flags, HANDLE model) {
    if (how == OPEN_EXISTING && (access & DELETE) != 0 && refused(path)) {
      SetLastError(ERROR_ACCESS_DENIED);
      return INVALID_HANDLE_VALUE;
    }
    HANDLE handle = real_create(path, access, share, security, how, flags, model);
    if (how == CREATE_NEW && handle != INVALID_HANDLE_VALUE && new_files_too) {
      undeletable->insert(last_name(path));
    }
    return handle;
  };
  // A rename through a handle with DELETE access asks it of the name it
  // takes alone.
  fail_when(
      calls.set_file_information_by_handle,
      [=](HANDLE, FILE_INFO_BY_HANDLE_CLASS kind, LPVOID information, DWORD) {
        if (!windows_testing::renames(kind)) return false;
        const auto* request = static_cast<const FILE_RENAME_INFO*>(information);
        return refused(
            std::wstring(request->FileName, request->FileNameLength / sizeof(wchar_t)).c_str());
      },
      ERROR_ACCESS_DENIED, BOOL{FALSE});
  fail_when(
      calls.move_file_ex, [=](LPCWSTR from, LPCWSTR, DWORD) { return refused(from); },
      ERROR_ACCESS_DENIED, BOOL{FALSE});
  fail_when(
      calls.delete_file, [=](LPCWSTR path) { return refused(path); }, ERROR_ACCESS_DENIED,
      BOOL{FALSE});
}

// Where the greeting file may not be deleted, it is written in place before
// any temporary file exists; where the temporary file may not be, it is
// renamed or removed through the handle that made it. No run leaves a file beside it.
TEST_F(WindowsReplacementTest, FilesThatMayNotBeDeletedLeaveNothingBehind) {
  struct Case {
    const char* what;
    bool greeting_file_deletable;
    bool new_files_deletable;
    bool replace_and_delete_refused;  // whatever the file
    Failure failure;
    bool temporary_made;
  };
  const Case cases[] = {
      {"a greeting file that may not be deleted", false, true, false, Failure::none, false},
      {"a directory whose new files may not be deleted", true, false, false, Failure::none, true},
      {"a directory that lets files be made but not deleted", false, false, false, Failure::none,
       false},
      {"renames and DeleteFileW refused: written in place", true, true, true, Failure::none, true},
  };
  for (const Case& c : cases) {
    fresh();
    for (int run = 1; run <= 3; ++run) {
      const std::string label = std::string(c.what) + ", run " + std::to_string(run);
      auto undeletable = std::make_shared<std::set<std::wstring>>();
      if (!c.greeting_file_deletable) undeletable->insert(L"greeting.sp");
      WindowsCalls calls = quiet_calls();
      forbid_deletion(calls, undeletable, !c.new_files_deletable);
      if (c.replace_and_delete_refused) {
        windows_testing::fail_every_rename(calls, ERROR_ACCESS_DENIED);
        fail_every(calls.delete_file, ERROR_ACCESS_DENIED, BOOL{FALSE});
      }
      auto made = std::make_shared<int>(0);
      windows_testing::count_calls(calls.gen_random, made);  // each temporary file's name
      WindowsHost host(calls);
      EXPECT_EQ(rewrite(host), c.failure) << label;
      EXPECT_EQ(greeting_file(), c.failure == Failure::none ? "new\r\n" : "old\r\n") << label;
      EXPECT_EQ(strays(), std::set<std::string>{}) << label;
      EXPECT_EQ(*made > 0, c.temporary_made) << label;
    }
  }
}

// --- Two failures in the commit ---

// One call of the commit failed at its nth call from the close on.
struct Fault {
  std::string call;
  int nth;
  DWORD error;
};

std::string text_of(const Fault& fault) {
  return fault.call + " #" + std::to_string(fault.nth) + " with " + std::to_string(fault.error);
}

// Counts the calls through `call` while `armed`, and fails the nth with
// `error`: before the real call, or after it for a call that does its work
// all the same when it fails (CloseHandle releases the handle).
template <class R, class... Args>
void fail_armed(std::function<R(Args...)>& call, const std::shared_ptr<bool>& armed, int nth,
                DWORD error, std::type_identity_t<R> failed, bool after_the_call = false) {
  auto count = std::make_shared<int>(0);
  call = [real = call, armed, count, nth, error, failed, after_the_call](Args... args) -> R {
    if (!*armed || ++*count != nth) return real(args...);
    if (after_the_call) real(args...);
    SetLastError(error);
    return failed;
  };
}

// Fails the nth SetFileInformationByHandle of the kinds `which` takes.
void fail_information(WindowsCalls& calls, const std::shared_ptr<bool>& armed, int nth, DWORD error,
                      bool (*which)(FILE_INFO_BY_HANDLE_CLASS)) {
  auto count = std::make_shared<int>(0);
  fail_when(
      calls.set_file_information_by_handle,
      [armed, count, nth, which](HANDLE, FILE_INFO_BY_HANDLE_CLASS kind, LPVOID, DWORD) {
        return *armed && which(kind) && ++*count == nth;
      },
      error, BOOL{FALSE});
}

bool is_basic(FILE_INFO_BY_HANDLE_CLASS kind) {
  return kind == FileBasicInfo;
}

bool is_disposition(FILE_INFO_BY_HANDLE_CLASS kind) {
  return kind == FileDispositionInfo;
}

void inject(WindowsCalls& calls, const std::shared_ptr<bool>& armed, const Fault& f) {
  const auto invalid = INVALID_HANDLE_VALUE;
  if (f.call == "FlushFileBuffers") fail_armed(calls.flush_file_buffers, armed, f.nth, f.error, 0);
  if (f.call == "CloseHandle") fail_armed(calls.close_handle, armed, f.nth, f.error, 0, true);
  if (f.call == "MoveFileExW") fail_armed(calls.move_file_ex, armed, f.nth, f.error, 0);
  if (f.call == "DeleteFileW") fail_armed(calls.delete_file, armed, f.nth, f.error, 0);
  if (f.call == "CreateFileW") fail_armed(calls.create_file, armed, f.nth, f.error, invalid);
  if (f.call == "ReadFile") fail_armed(calls.read_file, armed, f.nth, f.error, 0);
  if (f.call == "WriteFile") fail_armed(calls.write_file, armed, f.nth, f.error, 0);
  if (f.call == "SetEndOfFile") fail_armed(calls.set_end_of_file, armed, f.nth, f.error, 0);
  if (f.call == "LockFileEx") fail_armed(calls.lock_file, armed, f.nth, f.error, 0);
  if (f.call == "UnlockFileEx") fail_armed(calls.unlock_file, armed, f.nth, f.error, 0);
  if (f.call == "rename") fail_information(calls, armed, f.nth, f.error, windows_testing::renames);
  if (f.call == "FileBasicInfo") fail_information(calls, armed, f.nth, f.error, is_basic);
  if (f.call == "FileDispositionInfo") {
    fail_information(calls, armed, f.nth, f.error, is_disposition);
  }
}

// A call of the commit, as often as it can make it on the path swept, and
// the errors that take it down different paths: a hold, a refusal, no
// support, a device that fails, a full disk.
struct Call {
  const char* name;
  int most;
  std::vector<DWORD> errors;
};

std::vector<Fault> faults_of(const std::vector<Call>& calls) {
  std::vector<Fault> faults;
  for (const Call& call : calls) {
    for (int nth = 1; nth <= call.most; ++nth) {
      for (const DWORD error : call.errors) faults.push_back({call.name, nth, error});
    }
  }
  return faults;
}

// The two paths of a commit, each with the calls it makes (with the second
// try after a hold): the rename over the name, and the copy into the old
// file in place where every rename stays refused. The copy is swept with a
// new content of two pieces of the copy's buffer and an old one longer
// still, so that a copy cut short or left uncut shows.
struct Commit {
  const char* name;
  std::function<void(WindowsCalls&)> force;
  std::vector<Call> calls;
  bool copies;
  std::string old_content;
  std::string new_content;
};

std::vector<Commit> commits() {
  return {
      {"renamed over the name",
       [](WindowsCalls&) {},
       {
           {"FlushFileBuffers", 1, {ERROR_GEN_FAILURE}},
           {"CloseHandle", 2, {ERROR_GEN_FAILURE}},
           {"FileBasicInfo", 1, {ERROR_GEN_FAILURE}},
           {"rename",
            3,
            {ERROR_SHARING_VIOLATION, ERROR_ACCESS_DENIED, ERROR_INVALID_PARAMETER,
             ERROR_GEN_FAILURE}},
           {"MoveFileExW", 2, {ERROR_GEN_FAILURE, ERROR_ACCESS_DENIED}},
           {"FileDispositionInfo", 1, {ERROR_GEN_FAILURE}},
           {"DeleteFileW", 2, {ERROR_GEN_FAILURE, ERROR_ACCESS_DENIED}},
           {"CreateFileW", 1, {ERROR_GEN_FAILURE}},
       },
       false,
       "old\r\n",
       "new\r\n"},
      {"copied in place, the rename refused",
       [](WindowsCalls& c) { windows_testing::fail_every_rename(c, ERROR_ACCESS_DENIED); },
       {
           {"FlushFileBuffers", 2, {ERROR_GEN_FAILURE}},
           {"FileBasicInfo", 1, {ERROR_GEN_FAILURE}},
           {"CreateFileW", 2, {ERROR_GEN_FAILURE, ERROR_SHARING_VIOLATION}},
           {"LockFileEx", 1, {ERROR_GEN_FAILURE}},
           {"ReadFile", 3, {ERROR_GEN_FAILURE}},
           {"WriteFile", 2, {ERROR_GEN_FAILURE, ERROR_DISK_FULL}},
           {"SetEndOfFile", 1, {ERROR_GEN_FAILURE, ERROR_DISK_FULL}},
           {"UnlockFileEx", 1, {ERROR_GEN_FAILURE}},
           {"CloseHandle", 2, {ERROR_GEN_FAILURE}},
           {"FileDispositionInfo", 1, {ERROR_GEN_FAILURE}},
           {"DeleteFileW", 2, {ERROR_GEN_FAILURE, ERROR_ACCESS_DENIED}},
       },
       true,
       std::string(40000, 'o') + "\r\n",
       std::string(20000, 'n') + "\r\n"},
  };
}

// Any two calls of the commit failing: the greeting file's name holds the
// old content or, exactly when the run succeeds, the new; at most the new
// content stays beside it under a hidden name, for a later run to clear.
// Where the copy in place has begun to write the old file, a failure leaves
// the new content beside it, so that no failure loses both.
TEST_F(WindowsReplacementTest, NoTwoFailuresInTheCommitLoseTheGreetingFile) {
  for (const Commit& commit : commits()) {
    const std::vector<Fault> faults = faults_of(commit.calls);
    for (std::size_t i = 0; i < faults.size(); ++i) {
      for (std::size_t j = i; j < faults.size(); ++j) {
        const bool same_call = faults[i].call == faults[j].call && faults[i].nth == faults[j].nth;
        if (same_call && i != j) continue;
        fresh();
        drive_.write("sp/cfg/greeting.sp", commit.old_content);
        auto armed = std::make_shared<bool>(false);
        WindowsCalls calls = quiet_calls();
        commit.force(calls);
        inject(calls, armed, faults[i]);
        if (j != i) inject(calls, armed, faults[j]);
        WindowsHost host(calls);
        const Failure failure = rewrite(host, commit.new_content, [&] { *armed = true; });
        const std::string label = std::string(commit.name) + ": " + text_of(faults[i]) +
                                  (j != i ? ", " + text_of(faults[j]) : "");
        const std::set<std::string> left = strays();
        EXPECT_LE(left.size(), 1U) << label;
        for (const std::string& name : left) {
          EXPECT_TRUE(name.starts_with(".greeting.sp.") && name.size() == 13 + 16)
              << label << ": " << name;
          const std::string kept = drive_.read("sp/cfg/" + name);
          EXPECT_TRUE(kept == commit.new_content) << label << ": " << name;
        }
        // A copy that fails once it has begun may leave the file partly
        // written, as any write in place may: the new content is then whole
        // beside it.
        const std::string content = greeting_file();
        if (failure != Failure::none && commit.copies && !left.empty()) continue;
        EXPECT_TRUE(content == (failure == Failure::none ? commit.new_content : commit.old_content))
            << label << ": " << failure_name(failure) << ", " << content.size() << " bytes";
      }
    }
  }
}

}  // namespace
}  // namespace tarvolt::platform
