// The whole program on the Windows host with any single Win32 call failed:
// every outcome must be one the program can have, and a failed run keeps
// the old greeting file and leaves nothing beside it.
#include <iostream>
#include <map>
#include <set>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include <gtest/gtest.h>

#include "platform/windows/windows_host.h"
#include "platform/windows/windows_test_drive.h"
#include "windows/run_host.h"

namespace tarvolt::platform {
namespace {

using windows_testing::TestDrive;

constexpr std::string_view old_greeting = "@Welkom\r\nweg\r\n@Tot ziens\r\n";
constexpr std::string_view names = "Jan\r\nPiet\r\n";
constexpr std::string_view notice =
    "Er is een fout onstaan tijden het wijzigen van de GREETING.SP\r\n"
    "Controleer of de directory's goed zijn ingedeeld!\r\n"
    "Lees: TARVOLT.TXT\r\n"
    "\r\n";

using windows_testing::run_program;
using windows_testing::RunResult;

// What a failed call gives back, by what it returns; the calls whose
// failure is another value are named here. A call of a new kind of result
// does not compile until it is added.
template <class R>
R failure_value(std::string_view name) {
  if constexpr (std::is_same_v<R, HANDLE>) {
    return INVALID_HANDLE_VALUE;
  } else if constexpr (std::is_same_v<R, NTSTATUS>) {
    return static_cast<NTSTATUS>(0xC0000001UL);  // STATUS_UNSUCCESSFUL
  } else if constexpr (std::is_same_v<R, DWORD>) {
    return name == "get_file_attributes" ? INVALID_FILE_ATTRIBUTES : DWORD{0};
  } else {
    static_assert(std::is_same_v<R, BOOL> || std::is_same_v<R, UINT>, "a new kind of result");
    return R{0};
  }
}

// Calls that cannot fail, besides those that give nothing back (Sleep).
bool cannot_fail(std::string_view name) {
  return name == "get_oem_code_page";
}

// A call that has done its work when it fails, as CloseHandle has released
// the handle, is failed after the real call.
bool fails_after_the_call(std::string_view name) {
  return name == "close_handle" || name == "find_close";
}

// One call of the table: how often a clean run makes it, and whether it can fail.
struct CallInfo {
  std::string name;
  std::shared_ptr<int> count;
  bool can_fail = false;
};

template <class R, class... Args>
void count_into(std::vector<CallInfo>& calls, const char* name, std::function<R(Args...)>& call) {
  calls.push_back({name, std::make_shared<int>(0), !std::is_void_v<R> && !cannot_fail(name)});
  windows_testing::count_calls(call, calls.back().count);
}

// Fails the nth call of the one named `failed`.
template <class R, class... Args>
void fail_if_named(std::string_view failed, int nth, DWORD error, const char* name,
                   std::function<R(Args...)>& call) {
  if constexpr (!std::is_void_v<R>) {
    if (name != failed) return;
    if (fails_after_the_call(name)) {
      windows_testing::fail_nth_after_the_call(call, nth, error, failure_value<R>(name));
    } else {
      windows_testing::fail_nth(call, nth, error, failure_value<R>(name));
    }
  }
}

class WindowsRunTest : public ::testing::Test {
 protected:
  void SetUp() override { fresh_drive(); }

  void fresh_drive() {
    std::error_code ignored;
    std::filesystem::remove_all(drive_.root() / "sp", ignored);
    drive_.write("sp/cfg/greeting.sp", old_greeting);
    drive_.write("sp/run/name.dat", names);
  }

  // What is wrong with the run, when its outcome is none of: the report and
  // the new file (0), or the notice after the report or alone and the old
  // file (1). Always the name file unchanged and nothing beside the
  // greeting file, but for a copy of the old content under a hidden name
  // when `copy_may_stay`. "" when all is well; the outcome is in `outcome`.
  std::string problems(const RunResult& run, const RunResult& clean, std::string& outcome,
                       bool copy_may_stay) const {
    std::string found;
    const std::string greeting = drive_.read("sp/cfg/greeting.sp");
    if (run.code == 0) {
      outcome = "complete";
      if (run.output != clean.output) found += "report differs; ";
      if (greeting != new_greeting_) found += "greeting file is not the new one; ";
    } else if (run.code == 1) {
      outcome = run.output == notice ? "notice" : "late notice";
      if (run.output != notice && run.output != clean.output + std::string(notice)) {
        found += "output is not the notice: " + run.output.substr(0, 60) + "; ";
      }
      if (greeting != old_greeting) found += "greeting file changed; ";
    } else {
      found += "return code " + std::to_string(run.code) + "; ";
    }
    if (drive_.read("sp/run/name.dat") != names) found += "name file changed; ";
    for (const std::string& name : drive_.names_in("sp/cfg")) {
      if (name == "greeting.sp") continue;
      if (copy_may_stay && name.starts_with(".greeting.sp.") &&
          drive_.read("sp/cfg/" + name) == old_greeting) {
        continue;
      }
      found += "left beside the greeting file: " + name + "; ";
    }
    return found;
  }

  // The drive's table, but for the pauses between the tries of a held file,
  // which a test need not wait.
  [[nodiscard]] Win32Calls calls_without_pauses() const {
    Win32Calls calls = drive_.calls();
    calls.sleep = [](DWORD /*milliseconds*/) {};
    return calls;
  }

  TestDrive drive_;
  std::string new_greeting_ = "@Welkom\r\nJan\r\nPiet\r\n@Tot ziens\r\nJan\r\nPiet\r\n";
};

// The calls come from the table itself, so a new one is swept as soon as a
// run makes it; the calls a run never makes are named.
TEST_F(WindowsRunTest, EveryFailedCallEndsInAnOutcomeTheProgramCanHave) {
  std::vector<CallInfo> calls;  // in the table's order
  Win32Calls counted = calls_without_pauses();
  counted.for_each_call([&calls](const char* name, auto& call) { count_into(calls, name, call); });
  const RunResult clean = run_program(counted);
  ASSERT_EQ(clean.code, 0) << clean.output;
  ASSERT_EQ(drive_.read("sp/cfg/greeting.sp"), new_greeting_);

  // Without these the new content cannot be trusted to be there whole: a
  // run that meets their failure never completes, unless the failure is a
  // refusal that may pass (access denied), and the call is tried again.
  const std::set<std::string> needed = {
      "write_file", "set_end_of_file", "flush_file_buffers", "get_file_information_by_handle",
      "read_file",  "gen_random",      "replace_file"};
  std::set<std::string> outcomes;
  std::set<std::string> swept;
  std::string not_made;
  std::string unfailing;
  for (const CallInfo& call : calls) {
    const std::string& name = call.name;
    if (*call.count == 0) {
      not_made += " " + name;
      continue;
    }
    if (!call.can_fail) {
      unfailing += " " + name;
      continue;
    }
    swept.insert(name);
    for (const DWORD error : {DWORD{ERROR_GEN_FAILURE}, DWORD{ERROR_ACCESS_DENIED}}) {
      for (int nth = 1; nth <= *call.count; ++nth) {
        fresh_drive();
        Win32Calls failing = calls_without_pauses();
        failing.for_each_call(
            [&](const char* each, auto& entry) { fail_if_named(name, nth, error, each, entry); });
        const RunResult run = run_program(failing);
        std::string outcome;
        // Once the new content is in place, nothing deletes the copy of the
        // old one when the host refuses to.
        const bool copy_may_stay = name == "delete_file";
        EXPECT_EQ(problems(run, clean, outcome, copy_may_stay), "")
            << name << " #" << nth << " failing with " << error;
        if (needed.contains(name) && error == ERROR_GEN_FAILURE) {
          EXPECT_NE(outcome, "complete") << name << " #" << nth << " failing with " << error;
        }
        outcomes.insert(outcome);
      }
    }
  }
  std::cout << "not made by a run, so not swept:" << not_made << "\n"
            << "made, but they cannot fail:" << unfailing << "\n";
  for (const std::string& name : needed) EXPECT_TRUE(swept.contains(name)) << name;
  // The sweep reached each kind of ending, so it really failed calls that matter.
  EXPECT_EQ(outcomes, (std::set<std::string>{"complete", "notice", "late notice"}));
  EXPECT_TRUE(swept.contains("create_file"));
}

// The first opening is the greeting file's: without it there is no report.
TEST_F(WindowsRunTest, AGreetingFileThatCannotBeOpenedGivesTheNoticeAlone) {
  for (const DWORD error : {DWORD{ERROR_SHARING_VIOLATION}, DWORD{ERROR_NOT_READY},
                            DWORD{ERROR_FILE_NOT_FOUND}, DWORD{ERROR_ACCESS_DENIED}}) {
    fresh_drive();
    Win32Calls calls = drive_.calls();
    windows_testing::fail_nth(calls.create_file, 1, error, INVALID_HANDLE_VALUE);
    const RunResult run = run_program(calls);
    EXPECT_EQ(run.code, 1) << error;
    EXPECT_EQ(run.output, notice) << error;
    EXPECT_EQ(drive_.read("sp/cfg/greeting.sp"), old_greeting) << error;
  }
}

}  // namespace
}  // namespace tarvolt::platform
