// The whole program on the Windows host with any single Win32 call failed:
// every outcome must be one the program can have, and a failed run keeps
// the old greeting file and leaves nothing beside it.
#include <algorithm>
#include <memory>
#include <set>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "platform/testing/windows/windows_rewrite_testing.h"
#include "platform/testing/windows/windows_test_drive.h"
#include "platform/windows/windows_host.h"
#include "whole_run.h"

namespace tarvolt::platform {
namespace {

using whole_run::notice;
using whole_run::old_greeting;
using whole_run::RunResult;
using windows_testing::TestDrive;

// How the Windows host's calls fail, for the sweep.
struct WindowsWay {
  using Host = WindowsHost;
  using Calls = WindowsCalls;
  using ErrorWay = windows_testing::LastError;
  static constexpr DWORD errors[] = {ERROR_GEN_FAILURE, ERROR_ACCESS_DENIED};

  template <class R>
  static R failure_value(std::string_view name) {
    return windows_testing::failure_value<R>(name);
  }
  // Besides those that give nothing back (Sleep).
  static bool cannot_fail(std::string_view name) { return name == "get_oem_code_page"; }
  static bool made_when_failing(std::string_view name) {
    return windows_testing::made_when_failing(name);
  }
  // Once the new content is in place, nothing deletes the copy of the old
  // one when the host refuses to.
  static bool may_leave_a_copy(std::string_view name) { return name == "delete_file"; }

  // The calls that only a large file read in parts makes. On the program's
  // thread ReadFile reads at a position when it is given one, and the exact
  // reader reads without one until the parts start; a part's thread reads
  // only at positions, through a handle of its own moved there first.
  static void fail_start_thread(WindowsCalls& calls, int nth, const whole_run::SharedCount& count) {
    whole_run::fail_nth_on_any_thread<ErrorWay>(calls.start_thread, nth, ERROR_GEN_FAILURE, FALSE,
                                                count, whole_run::every_call);
  }
  static void fail_read_at(WindowsCalls& calls, int nth, const whole_run::SharedCount& count) {
    whole_run::fail_nth_on_any_thread<ErrorWay>(
        calls.read_file, nth, ERROR_GEN_FAILURE, FALSE, count,
        [own = count->own](HANDLE /*file*/, LPVOID /*buffer*/, DWORD /*size*/, LPDWORD /*got*/,
                           LPOVERLAPPED at) {
          return at != nullptr || std::this_thread::get_id() != own;
        });
  }
};

class WindowsRunTest : public ::testing::Test {
 protected:
  // The drive's table, but for the pauses between the tries of a held file,
  // which a test need not wait.
  [[nodiscard]] WindowsCalls calls_without_pauses() const {
    WindowsCalls calls = drive_.calls();
    calls.sleep = [](DWORD /*milliseconds*/) {};
    return calls;
  }

  TestDrive drive_;
};

TEST_F(WindowsRunTest, EveryFailedCallEndsInAnOutcomeTheProgramCanHave) {
  // Without these the new content cannot be trusted to be there whole: a
  // run that meets their failure never completes, unless the failure is a
  // refusal that may pass (access denied), and the call is tried again.
  const std::set<std::string> needed = {"write_file",
                                        "set_end_of_file",
                                        "flush_file_buffers",
                                        "get_file_information_by_handle",
                                        "read_file",
                                        "gen_random",
                                        "set_file_information_by_handle",
                                        "get_dacl",
                                        "set_dacl"};
  const whole_run::Swept swept = whole_run::sweep_every_call<WindowsWay>(
      drive_, [this] { return calls_without_pauses(); }, needed);
  // The sweep reached each kind of ending, so it really failed calls that matter.
  EXPECT_EQ(swept.outcomes, (std::set<std::string>{"complete", "notice", "late notice"}));
  EXPECT_TRUE(swept.calls.contains("create_file"));
}

// The first opening is the greeting file's: without it there is no report.
// A sharing violation is the greeting file held by another program, which
// is waited for just under a second in all: a hold that ends meanwhile
// costs the run nothing, one that stays gives the notice once that time is
// up. Any other failure gives the notice at once.
TEST_F(WindowsRunTest, AGreetingFileThatCannotBeOpenedIsWaitedForWhileHeld) {
  constexpr DWORD for_good = INFINITE;
  struct Case {
    DWORD error;
    DWORD held_ms;  // how long the run waits before the openings pass
    bool completes;
  };
  const Case cases[] = {
      {ERROR_SHARING_VIOLATION, for_good, false}, {ERROR_SHARING_VIOLATION, 1, true},
      {ERROR_SHARING_VIOLATION, 900, true},       {ERROR_NOT_READY, for_good, false},
      {ERROR_FILE_NOT_FOUND, for_good, false},    {ERROR_ACCESS_DENIED, for_good, false},
  };
  for (const Case& c : cases) {
    const std::string label = std::to_string(c.error) + ", held " + std::to_string(c.held_ms);
    whole_run::lay_drive(drive_);
    WindowsCalls calls = drive_.calls();
    auto waited = std::make_shared<DWORD>(0);
    calls.sleep = [waited](DWORD pause) { *waited += pause; };
    windows_testing::fail_when(
        calls.create_file, [=](auto&&...) { return *waited < c.held_ms; }, c.error,
        INVALID_HANDLE_VALUE);
    const RunResult run = whole_run::run_program<WindowsHost>(std::move(calls));
    EXPECT_EQ(run.code, c.completes ? 0 : 1) << label;
    if (!c.completes) {
      EXPECT_EQ(run.output, notice) << label;
    }
    EXPECT_EQ(drive_.read("sp/cfg/greeting.sp"),
              c.completes ? whole_run::new_greeting : old_greeting)
        << label;
    if (c.completes) {
      EXPECT_GE(*waited, c.held_ms) << label;
    } else {
      EXPECT_EQ(*waited, c.error == ERROR_SHARING_VIOLATION ? 960U : 0U) << label;
    }
  }
}

// The host failures that only a failed call shows, each named on standard
// error with the system's words; the run ends as it always has. The names
// of files that are there keep the program's spelling, as Windows finds them;
// the words are Wine's, where these tests run (Windows words them longer).
TEST_F(WindowsRunTest, AFailedCallIsNamedWithTheSystemsWords) {
  using Case = whole_run::FailedCall<DWORD>;
  const std::vector<Case> cases = {
      {"read_file", 1, ERROR_READ_FAULT, "notice",
       "tarvolt: <root>\\SP\\CFG\\GREETING.SP: a read fault (C:\\SP\\CFG\\GREETING.SP; error 57, "
       "Device I/O error): Read fault.\n"},
      // The second read looks past the last item: all 26 bytes are taken.
      {"read_file", 2, ERROR_CRC, "notice",
       "tarvolt: <root>\\SP\\CFG\\GREETING.SP:3: a read fault (byte 26; C:\\SP\\CFG\\GREETING.SP; "
       "error 57, Device I/O error): CRC error.\n"},
      {"write_file", 1, ERROR_DISK_FULL, "late notice",
       "tarvolt: <root>\\SP\\CFG\\GREETING.SP: the disk is full (C:\\SP\\CFG\\GREETING.SP; error "
       "61, Disk full): Disk full.\n"},
      {"flush_file_buffers", 1, ERROR_GEN_FAILURE, "late notice",
       "tarvolt: <root>\\SP\\CFG\\GREETING.SP: a device fault (C:\\SP\\CFG\\GREETING.SP; error 57, "
       "Device I/O error): General failure.\n"},
      {"create_file", 1, ERROR_ACCESS_DENIED, "notice",
       "tarvolt: <root>\\SP\\CFG\\GREETING.SP: access refused (C:\\SP\\CFG\\GREETING.SP; error 75, "
       "Path/File access error): Access denied.\n"},
  };
  whole_run::check_failed_calls<WindowsWay>(
      drive_, [this] { return calls_without_pauses(); }, cases, drive_.root().string());
}

// A dry run, whatever call of the host fails, ends as a run can and leaves
// the drive as it was; it makes none of the calls that change a file, and
// opens none to make or cut it.
TEST_F(WindowsRunTest, ADryRunChangesNothingWhateverCallFails) {
  const auto calls_opening_nothing_new = [this] {
    WindowsCalls calls = calls_without_pauses();
    calls.create_file = [real = calls.create_file](LPCWSTR path, DWORD access, DWORD share,
                                                   LPSECURITY_ATTRIBUTES security,
                                                   DWORD disposition, DWORD flags, HANDLE model) {
      EXPECT_EQ(disposition, DWORD{OPEN_EXISTING}) << path;
      EXPECT_EQ(access & DELETE, 0U);
      return real(path, access, share, security, disposition, flags, model);
    };
    return calls;
  };
  const whole_run::Swept swept =
      whole_run::sweep_dry_run<WindowsWay>(drive_, calls_opening_nothing_new);
  EXPECT_EQ(swept.outcomes, (std::set<std::string>{"complete", "notice", "late notice"}));
  for (const char* changing :
       {"write_file", "set_end_of_file", "flush_file_buffers", "move_file_ex", "delete_file",
        "set_file_information_by_handle", "gen_random", "set_dacl"}) {
    EXPECT_FALSE(swept.calls.contains(changing)) << changing;
  }
  EXPECT_TRUE(swept.calls.contains("create_file"));
}

// A greeting file large enough to be read in parts on threads: a thread
// that does not start or a read at a position that fails leaves the run as
// it was, but for a read of the exact reader's own, which fails it as any
// failed read does.
TEST_F(WindowsRunTest, TheThreadsOfALargeFileFailWithoutChangingTheRun) {
  whole_run::check_threads_of_a_large_file<WindowsWay>(drive_,
                                                       [this] { return calls_without_pauses(); });
}

// Each thread reads through a handle of its own: one that cannot be opened
// leaves the thread the shared handle, and a failed move of its own to a
// position is a part's failed read, so that the run stays as it was.
TEST_F(WindowsRunTest, AThreadsOwnHandleThatFailsLeavesTheRunAsItWas) {
  if (std::thread::hardware_concurrency() < 2) GTEST_SKIP() << "one processor: no threads";
  const whole_run::LargeGreeting large = whole_run::large_greeting();
  struct Case {
    const char* what;
    int nth;  // of the calls on the threads; 0: every one
    void (*fail)(WindowsCalls&, int, const whole_run::SharedCount&);
  };
  const auto fail_reopen = [](WindowsCalls& calls, int nth, const whole_run::SharedCount& count) {
    if (nth == 0)
      windows_testing::fail_every(calls.reopen_file, ERROR_ACCESS_DENIED, INVALID_HANDLE_VALUE);
    whole_run::fail_nth_on_any_thread<WindowsWay::ErrorWay>(
        calls.reopen_file, nth, ERROR_ACCESS_DENIED, INVALID_HANDLE_VALUE, count,
        whole_run::every_call);
  };
  const auto fail_move = [](WindowsCalls& calls, int nth, const whole_run::SharedCount& count) {
    whole_run::fail_nth_on_any_thread<WindowsWay::ErrorWay>(
        calls.set_file_pointer, nth, ERROR_GEN_FAILURE, FALSE, count, whole_run::every_call);
  };
  const Case cases[] = {
      {"the first own handle", 1, fail_reopen},
      {"every own handle", 0, fail_reopen},
      {"the first move", 1, fail_move},
      {"a later move", 21, fail_move},
  };
  const auto lay_large = [&] {
    whole_run::lay_drive(drive_);
    drive_.write("sp/cfg/greeting.sp", large.old_content);
  };
  lay_large();
  const RunResult clean = whole_run::run_program<WindowsHost>(calls_without_pauses());
  ASSERT_EQ(clean.code, 0) << clean.errors;
  for (const Case& c : cases) {
    lay_large();
    WindowsCalls calls = calls_without_pauses();
    const auto count =
        std::make_shared<whole_run::ThreadCount>(whole_run::ThreadCount::Threads::others);
    c.fail(calls, c.nth, count);
    const RunResult run = whole_run::run_program<WindowsHost>(std::move(calls));
    EXPECT_GE(count->calls.load(), std::max(c.nth, 1)) << c.what;
    EXPECT_EQ(whole_run::large_run_problems(drive_, run, clean, large, true), "") << c.what;
  }
}

}  // namespace
}  // namespace tarvolt::platform
