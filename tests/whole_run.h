#pragma once

// The whole program on the system's own host, its output kept and its end
// coming back to the test, and a sweep that fails each call of the host's
// call table in turn, for the tests of whole runs on either host.

#include <functional>
#include <iostream>
#include <memory>
#include <set>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "platform/dry_run_host.h"
#include "platform/host_wrapper.h"
#include "platform/testing/call_faults.h"
#include "platform/testing/memory_host.h"
#include "platform/testing/test_drive.h"
#include "runlife/start_up.h"

namespace tarvolt::platform::whole_run {

constexpr std::string_view old_greeting = "@Welkom\r\nweg\r\n@Tot ziens\r\n";
constexpr std::string_view names = "Jan\r\nPiet\r\n";
constexpr std::string_view new_greeting = "@Welkom\r\nJan\r\nPiet\r\n@Tot ziens\r\nJan\r\nPiet\r\n";
constexpr std::string_view notice =
    "Er is een fout onstaan tijden het wijzigen van de GREETING.SP\r\n"
    "Controleer of de directory's goed zijn ingedeeld!\r\n"
    "Lees: TARVOLT.TXT\r\n"
    "\r\n";

// The system's host with its output kept, no terminal, and an end that
// comes back to the test. The environment is read through the host's table.
class RunHost : public HostWrapper {
 public:
  using HostWrapper::HostWrapper;
  bool is_terminal(StandardHandle /*handle*/) override { return false; }
  std::optional<int> terminal_columns() override { return std::nullopt; }
  void write_output(std::string_view bytes) override { output += bytes; }
  void write_error(std::string_view bytes) override { errors += bytes; }
  [[noreturn]] void exit_process(int return_code) override { throw ProcessExit{return_code}; }

  std::string output;
  std::string errors;
};

struct RunResult {
  int code = -1;
  std::string output;
  std::string errors;  // standard error
};

// The whole program on a SystemHost made with `calls`.
template <class SystemHost, class Calls>
RunResult run_program(Calls calls) {
  SystemHost system(std::move(calls));
  RunHost host(system);
  try {
    start_up(host);
  } catch (const ProcessExit& exit) {
    return {exit.code, host.output, host.errors};
  }
  return {};
}

// A dry run of the whole program on a SystemHost made with `calls`.
template <class SystemHost, class Calls>
RunResult run_dry_program(Calls calls, DryRunHost::Show show) {
  SystemHost system(std::move(calls));
  RunHost host(system);
  DryRunHost dry_run(host, show);
  try {
    start_up(dry_run);
  } catch (const ProcessExit& exit) {
    return {exit.code, host.output, host.errors};
  }
  return {};
}

// The greeting file and the name file of a run, and nothing else on the drive.
inline void lay_drive(const TestDriveFolder& drive) {
  std::error_code ignored;
  std::filesystem::remove_all(drive.root() / "sp", ignored);
  drive.write("sp/cfg/greeting.sp", old_greeting);
  drive.write("sp/run/name.dat", names);
}

// What is wrong with the run, when its outcome is none of: the report and
// the new file (0), or the notice after the report or alone and the old file
// (1). Always the name file unchanged and nothing beside the greeting file,
// but for a copy of the old content under a hidden name when
// `copy_may_stay`. "" when all is well; the outcome is in `outcome`. A
// complete run leaves `completed_greeting`, which is the old one for a dry run.
inline std::string problems(const TestDriveFolder& drive, const RunResult& run,
                            const RunResult& clean, std::string& outcome, bool copy_may_stay,
                            std::string_view completed_greeting = new_greeting) {
  std::string found;
  const std::string greeting = drive.read("sp/cfg/greeting.sp");
  if (run.code == 0) {
    outcome = "complete";
    if (run.output != clean.output) found += "report differs; ";
    if (greeting != completed_greeting) found += "greeting file is not the one expected; ";
  } else if (run.code == 1) {
    outcome = run.output == notice ? "notice" : "late notice";
    if (run.output != notice && run.output != clean.output + std::string(notice)) {
      found += "output is not the notice: " + run.output.substr(0, 60) + "; ";
    }
    if (greeting != old_greeting) found += "greeting file changed; ";
  } else {
    found += "return code " + std::to_string(run.code) + "; ";
  }
  if (drive.read("sp/run/name.dat") != names) found += "name file changed; ";
  for (const std::string& name : drive.names_in("sp/cfg")) {
    if (name == "greeting.sp") continue;
    if (copy_may_stay && name.starts_with(".greeting.sp.") &&
        drive.read("sp/cfg/" + name) == old_greeting) {
      continue;
    }
    found += "left beside the greeting file: " + name + "; ";
  }
  return found;
}

// What a sweep saw: each kind of ending met, and the calls it failed.
struct Swept {
  std::set<std::string> outcomes;
  std::set<std::string> calls;
};

// One call of a host's table, and how often a clean run made it.
struct CountedCall {
  std::string name;
  std::shared_ptr<int> count;
  bool can_fail = false;
};

// `Way` tells the ways of a host for a sweep: its Host and its Calls, its
// ErrorWay (for call_faults), the `errors` to fail each call with, the calls
// that `cannot_fail`, that have done their work when they fail
// (`made_when_failing`), whose failure may leave a copy of the old content
// beside the greeting file (`may_leave_a_copy`), and the `failure_value` of
// a call.

// Counts each call through `calls`; the counts in the table's order.
template <class Way>
std::vector<CountedCall> count_each_call(typename Way::Calls& calls) {
  std::vector<CountedCall> counted;
  calls.for_each_call(
      [&counted]<class R, class... Args>(const char* name, std::function<R(Args...)>& call) {
        counted.push_back(
            {name, std::make_shared<int>(0), !std::is_void_v<R> && !Way::cannot_fail(name)});
        call_faults::count_calls(call, counted.back().count);
      });
  return counted;
}

// Makes the nth call of the one named `failed` fail with `error`.
template <class Way>
void fail_nth_of(typename Way::Calls& calls, const std::string& failed, int nth,
                 typename Way::ErrorWay::Code error) {
  calls.for_each_call(
      [&]<class R, class... Args>(const char* name, std::function<R(Args...)>& call) {
        if constexpr (!std::is_void_v<R>) {
          if (name != failed) return;
          call_faults::fail_nth<typename Way::ErrorWay>(
              call, nth, error, Way::template failure_value<R>(name),
              Way::made_when_failing(name) ? call_faults::Made::yes : call_faults::Made::no);
        }
      });
}

// Each of the calls of `call` in a run failed in turn with each error.
template <class Way>
void sweep_one_call(const TestDriveFolder& drive,
                    const std::function<typename Way::Calls()>& calls_of_a_run,
                    const CountedCall& call, const RunResult& clean, bool needed, Swept& swept) {
  for (const auto error : Way::errors) {
    for (int nth = 1; nth <= *call.count; ++nth) {
      lay_drive(drive);
      typename Way::Calls failing = calls_of_a_run();
      fail_nth_of<Way>(failing, call.name, nth, error);
      const RunResult run = run_program<typename Way::Host>(std::move(failing));
      std::string outcome;
      EXPECT_EQ(problems(drive, run, clean, outcome, Way::may_leave_a_copy(call.name)), "")
          << call.name << " #" << nth << " failing with " << error;
      if (needed && error == Way::errors[0]) {
        EXPECT_NE(outcome, "complete") << call.name << " #" << nth << " failing with " << error;
      }
      swept.outcomes.insert(outcome);
    }
  }
}

// Fails each call of a host's table at each of its calls in a run, with
// each of the host's errors, on a fresh drive each time: every run must end
// in an outcome the program can have, and one that meets the failure of a
// `needed` call with the first of those errors never completes. The calls
// come from the table itself, so a new one is swept as soon as a run makes
// it; those a run never makes, or that cannot fail, are named on the way.
template <class Way>
Swept sweep_every_call(const TestDriveFolder& drive,
                       const std::function<typename Way::Calls()>& calls_of_a_run,
                       const std::set<std::string>& needed) {
  lay_drive(drive);
  typename Way::Calls counting = calls_of_a_run();
  const std::vector<CountedCall> counted = count_each_call<Way>(counting);
  const RunResult clean = run_program<typename Way::Host>(std::move(counting));
  EXPECT_EQ(clean.code, 0) << clean.output;
  EXPECT_EQ(drive.read("sp/cfg/greeting.sp"), new_greeting);

  Swept swept;
  std::string not_made;
  std::string unfailing;
  for (const CountedCall& call : counted) {
    if (*call.count == 0) {
      not_made += " " + call.name;
    } else if (!call.can_fail) {
      unfailing += " " + call.name;
    } else {
      swept.calls.insert(call.name);
      sweep_one_call<Way>(drive, calls_of_a_run, call, clean, needed.contains(call.name), swept);
    }
  }
  std::cout << "not made by a run, so not swept:" << not_made << "\n"
            << "made, but they cannot fail:" << unfailing << "\n";
  for (const std::string& name : needed) EXPECT_TRUE(swept.calls.contains(name)) << name;
  return swept;
}

// One call of a host's table failed in a whole run, and what the run shows
// for it: how it ends (as problems() names it) and its cause line, with
// <root> for the drive's root as the host names it.
template <class Code>
struct FailedCall {
  const char* call;
  int nth;
  Code error;
  const char* outcome;
  std::string_view cause;
};

// Each case on a fresh drive: the outcome and the files as problems() wants
// them, and the cause line exactly.
template <class Way>
void check_failed_calls(const TestDriveFolder& drive,
                        const std::function<typename Way::Calls()>& calls_of_a_run,
                        const std::vector<FailedCall<typename Way::ErrorWay::Code>>& cases,
                        const std::string& root) {
  lay_drive(drive);
  const RunResult clean = run_program<typename Way::Host>(calls_of_a_run());
  EXPECT_EQ(clean.errors, "");
  for (const auto& failed : cases) {
    lay_drive(drive);
    typename Way::Calls calls = calls_of_a_run();
    fail_nth_of<Way>(calls, failed.call, failed.nth, failed.error);
    const RunResult run = run_program<typename Way::Host>(std::move(calls));
    std::string outcome;
    EXPECT_EQ(problems(drive, run, clean, outcome, false), "") << failed.call;
    EXPECT_EQ(outcome, failed.outcome) << failed.call;
    std::string shown = run.errors;
    for (std::size_t at = shown.find(root); !root.empty() && at != std::string::npos;
         at = shown.find(root, at)) {
      shown.replace(at, root.size(), "<root>");
    }
    EXPECT_EQ(shown, failed.cause)
        << failed.call << " #" << failed.nth << " failing with " << failed.error;
  }
}

// A dry run with each call of the host's table that it makes failed in
// turn, with the first of the host's errors: every run must end in an
// outcome the program can have, and leave the drive as it was. The calls
// swept are the ones that a dry run makes.
template <class Way>
Swept sweep_dry_run(const TestDriveFolder& drive,
                    const std::function<typename Way::Calls()>& calls_of_a_run) {
  constexpr DryRunHost::Show show = DryRunHost::Show::no;
  lay_drive(drive);
  typename Way::Calls counting = calls_of_a_run();
  const std::vector<CountedCall> counted = count_each_call<Way>(counting);
  const RunResult clean = run_dry_program<typename Way::Host>(std::move(counting), show);
  EXPECT_EQ(clean.code, 0) << clean.output;

  Swept swept;
  for (const CountedCall& call : counted) {
    if (*call.count == 0) continue;
    swept.calls.insert(call.name);
    if (!call.can_fail) continue;
    for (int nth = 1; nth <= *call.count; ++nth) {
      lay_drive(drive);
      typename Way::Calls failing = calls_of_a_run();
      fail_nth_of<Way>(failing, call.name, nth, Way::errors[0]);
      const RunResult run = run_dry_program<typename Way::Host>(std::move(failing), show);
      std::string outcome;
      EXPECT_EQ(problems(drive, run, clean, outcome, false, old_greeting), "")
          << call.name << " #" << nth;
      swept.outcomes.insert(outcome);
    }
  }
  return swept;
}

}  // namespace tarvolt::platform::whole_run
