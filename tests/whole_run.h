#pragma once

// The whole program on the system's own host, its output kept and its end
// coming back to the test, and a sweep that fails each call of the host's
// call table in turn, for the tests of whole runs on either host.

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <iostream>
#include <memory>
#include <set>
#include <string>
#include <string_view>
#include <thread>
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

// The whole program on `host`, which stands before `seen`, to its end.
inline RunResult run_on(Host& host, const RunHost& seen) {
  try {
    start_up(host);
  } catch (const ProcessExit& exit) {
    return {exit.code, seen.output, seen.errors};
  }
  return {};
}

// The whole program on a SystemHost made with `calls`.
template <class SystemHost, class Calls>
RunResult run_program(Calls calls) {
  SystemHost system(std::move(calls));
  RunHost host(system);
  return run_on(host, host);
}

// A dry run of the whole program on a SystemHost made with `calls`.
template <class SystemHost, class Calls>
RunResult run_dry_program(Calls calls, DryRunHost::Show show) {
  SystemHost system(std::move(calls));
  RunHost host(system);
  DryRunHost dry_run(host, show);
  return run_on(dry_run, host);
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

// The calls of one kind that a run makes on the threads of one kind, counted
// across them: on every thread, on the program's own (the test's) alone, or
// on the threads that read a large file in parts alone.
struct ThreadCount {
  enum class Threads : std::uint8_t { all, own, others };
  explicit ThreadCount(Threads counted = Threads::all) : threads(counted) {}
  [[nodiscard]] bool counts_here() const {
    return threads == Threads::all ||
           (threads == Threads::own) == (own == std::this_thread::get_id());
  }

  Threads threads;
  std::thread::id own = std::this_thread::get_id();
  std::atomic<int> calls{0};
};
using SharedCount = std::shared_ptr<ThreadCount>;

// Every call of a table counts.
inline constexpr auto every_call = [](auto&&... /*args*/) { return true; };

// Makes the nth call through `call` from now on that `counts` and that is
// made on a thread `count` counts fail: it sets `error` the host's way and
// returns `failed`. An nth of 0 only counts the calls.
template <class ErrorWay, class R, class... Args, class Counts>
void fail_nth_on_any_thread(std::function<R(Args...)>& call, int nth, typename ErrorWay::Code error,
                            std::type_identity_t<R> failed, SharedCount count, Counts counts) {
  call = [real = call, count = std::move(count), nth, error, failed, counts](Args... args) -> R {
    if (!count->counts_here() || !counts(args...) || ++count->calls != nth) return real(args...);
    ErrorWay::set(error);
    return failed;
  };
}

// A greeting file large enough to be read in parts on threads, and the one
// a run writes from it. Its items lie 32 KiB apart, the lines between them
// the kind the block scan passes, so that bytes the reading in parts skips
// or reads twice lose or repeat an item.
struct LargeGreeting {
  std::string old_content;
  std::string new_content;
};

inline LargeGreeting large_greeting() {
  LargeGreeting large;
  for (int item = 1; large.old_content.size() < (std::size_t{9} << 20U); ++item) {
    const std::string line = "@Regel " + std::to_string(item) + "\r\n";
    large.old_content += line;
    large.new_content += line + std::string(names);
    const std::size_t next = large.old_content.size() + (std::size_t{32} << 10U);
    while (large.old_content.size() < next) large.old_content += "weg, en weer weg\r\n";
  }
  return large;
}

// What is wrong with a run on the large greeting file: it must end as the
// clean run did, with nothing on standard error, or, where `completes` is
// false, in the notice alone with the old file and a read fault named on
// standard error.
inline std::string large_run_problems(const TestDriveFolder& drive, const RunResult& run,
                                      const RunResult& clean, const LargeGreeting& large,
                                      bool completes) {
  std::string found;
  const std::string greeting = drive.read("sp/cfg/greeting.sp");
  if (completes) {
    if (run.code != 0) found += "return code " + std::to_string(run.code) + "; ";
    if (run.output != clean.output) found += "report differs; ";
    if (greeting != large.new_content) found += "greeting file is not the new one; ";
    if (!run.errors.empty()) found += "standard error: " + run.errors + "; ";
    return found;
  }
  if (run.code != 1) found += "return code " + std::to_string(run.code) + "; ";
  if (run.output != notice) found += "output is not the notice alone; ";
  if (greeting != large.old_content) found += "greeting file changed; ";
  const bool one_line =
      run.errors.ends_with('\n') && run.errors.find('\n') + 1 == run.errors.size();
  if (!one_line || !run.errors.starts_with("tarvolt: ") ||
      (run.errors.find("greeting.sp:") == std::string::npos &&
       run.errors.find("GREETING.SP:") == std::string::npos) ||
      run.errors.find(": a read fault (byte ") == std::string::npos ||
      run.errors.find(R"(; C:\SP\CFG\GREETING.SP; error 57, Device I/O error))") ==
          std::string::npos) {
    found += "cause line: " + run.errors + "; ";
  }
  return found;
}

// `Way` tells, besides what a sweep needs, how to fail the calls that only
// a large file read in parts makes: fail_start_thread() and fail_read_at()
// fail the nth thread started and the nth read at a position, with
// fail_nth_on_any_thread(). A thread that does not start, or a part's
// failed read on a thread, leaves the run as it was; a failed read of the
// exact reader's own, on the program's thread, fails it as any failed read
// does.
template <class Way>
void check_threads_of_a_large_file(const TestDriveFolder& drive,
                                   const std::function<typename Way::Calls()>& calls_of_a_run) {
  using Threads = ThreadCount::Threads;
  if (std::thread::hardware_concurrency() < 2) GTEST_SKIP() << "one processor: no threads";
  const LargeGreeting large = large_greeting();
  auto lay_large = [&] {
    lay_drive(drive);
    drive.write("sp/cfg/greeting.sp", large.old_content);
  };
  lay_large();
  typename Way::Calls counting = calls_of_a_run();
  const auto starts = std::make_shared<ThreadCount>();
  const auto own_reads = std::make_shared<ThreadCount>(Threads::own);
  const auto part_reads = std::make_shared<ThreadCount>(Threads::others);
  Way::fail_start_thread(counting, 0, starts);
  Way::fail_read_at(counting, 0, own_reads);
  Way::fail_read_at(counting, 0, part_reads);
  const RunResult clean = run_program<typename Way::Host>(std::move(counting));
  ASSERT_EQ(clean.code, 0) << clean.output << clean.errors;
  ASSERT_EQ(drive.read("sp/cfg/greeting.sp"), large.new_content);
  ASSERT_GT(starts->calls.load(), 0);
  ASSERT_GT(own_reads->calls.load(), 0);
  ASSERT_GT(part_reads->calls.load(), 0);

  auto run_failing = [&](const char* name, int nth, Threads threads, auto fail) {
    lay_large();
    typename Way::Calls calls = calls_of_a_run();
    fail(calls, nth, std::make_shared<ThreadCount>(threads));
    const RunResult run = run_program<typename Way::Host>(std::move(calls));
    EXPECT_EQ(large_run_problems(drive, run, clean, large, threads != Threads::own), "")
        << name << " #" << nth;
  };
  for (int nth = 1; nth <= starts->calls; ++nth) {
    run_failing("thread start", nth, Threads::all, Way::fail_start_thread);
  }
  for (const int nth : {1, 2, 3, 5, 8, 13, 21, 34, 55, 89, 144, 233}) {
    if (nth <= part_reads->calls) {
      run_failing("a part's read at a position", nth, Threads::others, Way::fail_read_at);
    }
    if (nth <= own_reads->calls) {
      run_failing("the exact reader's read at a position", nth, Threads::own, Way::fail_read_at);
    }
  }
  run_failing("the exact reader's last read at a position", own_reads->calls, Threads::own,
              Way::fail_read_at);
}

}  // namespace tarvolt::platform::whole_run
