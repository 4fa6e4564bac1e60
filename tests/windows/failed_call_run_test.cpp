// The whole program on the Windows host with any single Win32 call failed:
// every outcome must be one the program can have, and a failed run keeps
// the old greeting file and leaves nothing beside it.
#include <map>
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "platform/host_wrapper.h"
#include "platform/testing/memory_host.h"
#include "platform/windows/windows_host.h"
#include "platform/windows/windows_test_drive.h"
#include "runlife/start_up.h"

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

// The Windows host with its output kept, no terminal and no NO87, and an
// end that comes back to the test.
class RunHost : public HostWrapper {
 public:
  using HostWrapper::HostWrapper;
  bool is_terminal(StandardHandle /*handle*/) override { return false; }
  std::optional<int> terminal_columns() override { return std::nullopt; }
  void write_output(std::string_view bytes) override { output += bytes; }
  std::optional<std::string_view> environment(const char* /*name*/) override {
    return std::nullopt;
  }
  [[noreturn]] void exit_process(int return_code) override { throw ProcessExit{return_code}; }

  std::string output;
};

struct RunResult {
  int code = -1;
  std::string output;
};

RunResult run_program(Win32Calls calls) {
  WindowsHost windows(std::move(calls));
  RunHost host(windows);
  try {
    start_up(host);
  } catch (const ProcessExit& exit) {
    return {exit.code, host.output};
  }
  return {};
}

// One call of the table, to be counted or failed.
struct CallEntry {
  const char* name;
  std::function<void(Win32Calls&, int nth, DWORD error)> fail;
  std::function<void(Win32Calls&, std::shared_ptr<int>)> count;
};

// A call that has done its work when it fails, as CloseHandle has released
// the handle, is failed after the real call.
template <class R, class... Args>
CallEntry entry(const char* name, std::function<R(Args...)> Win32Calls::*call, R failed,
                bool after_the_call = false) {
  return {name,
          [call, failed, after_the_call](Win32Calls& calls, int nth, DWORD error) {
            if (after_the_call) {
              windows_testing::fail_nth_after_the_call(calls.*call, nth, error, failed);
            } else {
              windows_testing::fail_nth(calls.*call, nth, error, failed);
            }
          },
          [call](Win32Calls& calls, std::shared_ptr<int> count) {
            windows_testing::count_calls(calls.*call, std::move(count));
          }};
}

// Every call a run makes; the console's are not reached, as RunHost keeps
// the output itself.
std::vector<CallEntry> entries() {
  const auto invalid = INVALID_HANDLE_VALUE;
  return {
      entry("GetLogicalDrives", &Win32Calls::get_logical_drives, DWORD{0}),
      entry("GetEnvironmentVariableW", &Win32Calls::get_environment_variable, DWORD{0}),
      entry("GetFullPathNameW", &Win32Calls::get_full_path_name, DWORD{0}),
      entry("GetCurrentDirectoryW", &Win32Calls::get_current_directory, DWORD{0}),
      entry("GetFileAttributesW", &Win32Calls::get_file_attributes, INVALID_FILE_ATTRIBUTES),
      entry("MultiByteToWideChar", &Win32Calls::multi_byte_to_wide_char, 0),
      entry("WideCharToMultiByte", &Win32Calls::wide_char_to_multi_byte, 0),
      entry("CreateFileW", &Win32Calls::create_file, invalid),
      entry("ReadFile", &Win32Calls::read_file, BOOL{FALSE}),
      entry("WriteFile", &Win32Calls::write_file, BOOL{FALSE}),
      entry("SetEndOfFile", &Win32Calls::set_end_of_file, BOOL{FALSE}),
      entry("FlushFileBuffers", &Win32Calls::flush_file_buffers, BOOL{FALSE}),
      entry("CloseHandle", &Win32Calls::close_handle, BOOL{FALSE}, true),
      entry("GetFileType", &Win32Calls::get_file_type, DWORD{FILE_TYPE_UNKNOWN}),
      entry("GetFileInformationByHandle", &Win32Calls::get_file_information_by_handle, BOOL{FALSE}),
      entry("GetFinalPathNameByHandleW", &Win32Calls::get_final_path_name_by_handle, DWORD{0}),
      entry("ReplaceFileW", &Win32Calls::replace_file, BOOL{FALSE}),
      entry("MoveFileExW", &Win32Calls::move_file_ex, BOOL{FALSE}),
      entry("DeleteFileW", &Win32Calls::delete_file, BOOL{FALSE}),
      entry("BCryptGenRandom", &Win32Calls::gen_random, NTSTATUS{-1}),
      entry("SetConsoleCtrlHandler", &Win32Calls::set_console_ctrl_handler, BOOL{FALSE}),
  };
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

  TestDrive drive_;
  std::string new_greeting_ = "@Welkom\r\nJan\r\nPiet\r\n@Tot ziens\r\nJan\r\nPiet\r\n";
};

TEST_F(WindowsRunTest, EveryFailedCallEndsInAnOutcomeTheProgramCanHave) {
  const std::vector<CallEntry> calls = entries();
  std::map<std::string, std::shared_ptr<int>> counts;
  Win32Calls counted = drive_.calls();
  for (const CallEntry& call : calls) {
    counts[call.name] = std::make_shared<int>(0);
    call.count(counted, counts[call.name]);
  }
  const RunResult clean = run_program(counted);
  ASSERT_EQ(clean.code, 0) << clean.output;
  ASSERT_EQ(drive_.read("sp/cfg/greeting.sp"), new_greeting_);

  // Without these the new content cannot be trusted to be there whole: a
  // run that meets their failure never completes.
  const std::set<std::string> needed = {
      "WriteFile", "SetEndOfFile",    "FlushFileBuffers", "GetFileInformationByHandle",
      "ReadFile",  "BCryptGenRandom", "ReplaceFileW",     "GetFinalPathNameByHandleW"};
  std::set<std::string> outcomes;
  for (const CallEntry& call : calls) {
    for (const DWORD error : {DWORD{ERROR_GEN_FAILURE}, DWORD{ERROR_ACCESS_DENIED}}) {
      for (int nth = 1; nth <= *counts[call.name]; ++nth) {
        fresh_drive();
        Win32Calls failing = drive_.calls();
        call.fail(failing, nth, error);
        const RunResult run = run_program(failing);
        std::string outcome;
        // Once the new content is in place, nothing deletes the copy of the
        // old one when the host refuses to.
        const bool copy_may_stay = std::string_view(call.name) == "DeleteFileW";
        EXPECT_EQ(problems(run, clean, outcome, copy_may_stay), "")
            << call.name << " #" << nth << " failing with " << error;
        if (needed.contains(call.name)) {
          EXPECT_NE(outcome, "complete") << call.name << " #" << nth << " failing with " << error;
        }
        outcomes.insert(outcome);
      }
    }
  }
  // The sweep reached each kind of ending, so it really failed calls that matter.
  EXPECT_EQ(outcomes, (std::set<std::string>{"complete", "notice", "late notice"}));
  EXPECT_GT(*counts["CreateFileW"], 2);
  EXPECT_GT(*counts["ReplaceFileW"], 0);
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
