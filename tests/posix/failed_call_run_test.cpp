// The whole program on the POSIX host with any single system call failed:
// every outcome must be one the program can have, and a failed run keeps
// the old greeting file and leaves nothing beside it.
#include <fcntl.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <memory>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "platform/posix/posix_host.h"
#include "platform/testing/posix/posix_test_drive.h"
#include "whole_run.h"

namespace tarvolt::platform {
namespace {

using posix_testing::TestDrive;
using whole_run::notice;
using whole_run::old_greeting;
using whole_run::RunResult;

// How the POSIX host's calls fail, for the sweep. An interrupted call is
// among the errors: the host makes some of them again, and the others must
// fail as cleanly as on any error.
struct PosixWay {
  using Host = PosixHost;
  using Calls = PosixCalls;
  using ErrorWay = posix_testing::Errno;
  static constexpr int errors[] = {EIO, EACCES, EINTR};

  template <class R>
  static R failure_value(std::string_view name) {
    return posix_testing::failure_value<R>(name);
  }
  // A null pointer from getenv(3) is a variable that is not set, another
  // environment rather than a failure.
  static bool cannot_fail(std::string_view name) { return name == "getenv"; }
  static bool made_when_failing(std::string_view name) {
    return posix_testing::made_when_failing(name);
  }
  // Once the new content is in place, nothing removes the old one under its
  // hidden name when the host refuses to.
  static bool may_leave_a_copy(std::string_view name) { return name == "unlinkat"; }

  // The calls that only a large file read in parts makes; pread(2) is the
  // read at a position.
  static void fail_start_thread(PosixCalls& calls, int nth, const whole_run::SharedCount& count) {
    whole_run::fail_nth_on_any_thread<ErrorWay>(calls.start_thread, nth, EIO, -1, count,
                                                whole_run::every_call);
  }
  static void fail_read_at(PosixCalls& calls, int nth, const whole_run::SharedCount& count) {
    whole_run::fail_nth_on_any_thread<ErrorWay>(calls.pread, nth, EIO, -1, count,
                                                whole_run::every_call);
  }
};

class PosixRunTest : public ::testing::Test {
 protected:
  TestDrive drive_;
};

TEST_F(PosixRunTest, EveryFailedCallEndsInAnOutcomeTheProgramCanHave) {
  // Without these the new content cannot be trusted to be there whole: a
  // run that meets their failure with EIO never completes.
  const std::set<std::string> needed = {"read",   "write",     "ftruncate", "fsync",
                                        "fchmod", "getrandom", "renameat2"};
  const whole_run::Swept swept = whole_run::sweep_every_call<PosixWay>(
      drive_, [this] { return drive_.calls(); }, needed);
  // The sweep reached each kind of ending, so it really failed calls that matter.
  EXPECT_EQ(swept.outcomes, (std::set<std::string>{"complete", "notice", "late notice"}));
  EXPECT_TRUE(swept.calls.contains("openat"));
}

// The fourth opening is the greeting file's, after the drive's root, SP and
// CFG: without it there is no report.
TEST_F(PosixRunTest, AGreetingFileThatCannotBeOpenedGivesTheNoticeAlone) {
  for (const int error : {EBUSY, EIO, EACCES}) {
    whole_run::lay_drive(drive_);
    PosixCalls calls = drive_.calls();
    posix_testing::fail_nth(calls.openat, 4, error);
    const RunResult run = whole_run::run_program<PosixHost>(std::move(calls));
    EXPECT_EQ(run.code, 1) << error;
    EXPECT_EQ(run.output, notice) << error;
    EXPECT_EQ(drive_.read("sp/cfg/greeting.sp"), old_greeting) << error;
  }
}

// A name that the look found and the opening did not (another run's rename,
// as some file systems show it) is looked up again: a run beside is no
// reason to fail. A name missing every time is missing.
TEST_F(PosixRunTest, AGreetingFileMissingForAMomentIsLookedUpAgain) {
  struct Case {
    int misses;
    int code;
  };
  for (const Case c : {Case{1, 0}, Case{7, 0}, Case{8, 1}}) {
    whole_run::lay_drive(drive_);
    PosixCalls calls = drive_.calls();
    posix_testing::fail_openat_where(
        calls, ENOENT, [left = std::make_shared<int>(c.misses)](const char* path, int /*flags*/) {
          return std::string_view(path) == "greeting.sp" && (*left)-- > 0;
        });
    const RunResult run = whole_run::run_program<PosixHost>(std::move(calls));
    EXPECT_EQ(run.code, c.code) << c.misses;
    EXPECT_EQ(drive_.read("sp/cfg/greeting.sp"),
              c.code == 0 ? whole_run::new_greeting : old_greeting)
        << c.misses;
  }
}

// The return code says what the name holds. A directory flush that fails
// after the exchange, and an undo that fails too, leave the new content
// under the name: the run completes (0) and says on standard error that the
// disk did not confirm it, and where the old content is. Without the
// exchange the plain rename is the same. Every pair of the two failures.
TEST_F(PosixRunTest, NewContentThatTheDiskDidNotConfirmCompletesTheRun) {
  struct Case {
    const char* way;
    int undo;  // the errno of the failed undo; 0 for the plain rename
  };
  const Case cases[] = {{"exchange", EIO},
                        {"exchange", EROFS},
                        {"exchange", ENOSPC},
                        {"exchange", EBUSY},
                        {"rename", 0}};
  for (const Case& c : cases) {
    for (const int flush : {EIO, ENOSPC, EROFS}) {
      whole_run::lay_drive(drive_);
      PosixCalls calls = drive_.calls();
      posix_testing::fail_nth(calls.fsync, 2, flush);
      if (c.undo != 0) {
        posix_testing::fail_nth(calls.renameat2, 2, c.undo);
      } else {
        posix_testing::fail_nth(calls.renameat2, 1, EINVAL);
      }
      const RunResult run = whole_run::run_program<PosixHost>(std::move(calls));
      const std::string label =
          std::string(c.way) + ", " + std::to_string(c.undo) + ", " + std::to_string(flush);
      EXPECT_EQ(run.code, 0) << label;
      EXPECT_EQ(drive_.read("sp/cfg/greeting.sp"), whole_run::new_greeting) << label;
      EXPECT_NE(run.errors.find("GREETING.SP"), std::string::npos) << label << run.errors;
      EXPECT_NE(run.errors.find("could not confirm"), std::string::npos) << label << run.errors;
      EXPECT_NE(run.errors.find(std::strerror(flush)), std::string::npos) << label << run.errors;
      EXPECT_EQ(std::count(run.errors.begin(), run.errors.end(), '\n'), 1) << label;
      std::set<std::string> left = names_in_folder(drive_.root() / "sp/cfg");
      left.erase("greeting.sp");
      if (c.undo == 0) {
        EXPECT_TRUE(left.empty()) << label;
        continue;
      }
      ASSERT_EQ(left.size(), 1U) << label;
      EXPECT_NE(run.errors.find("/sp/cfg/" + *left.begin()), std::string::npos)
          << label << run.errors;
      EXPECT_EQ(drive_.read("sp/cfg/" + *left.begin()), old_greeting) << label;
    }
  }
}

// A directory or a link laid under the name just before the exchange comes
// out from under it, and when it cannot be put back the new content stays
// under the name: the run completes (0) and says on standard error that
// what stands beside the file is the thing laid there, why it was refused,
// and why it could not go back; never that it is the old content.
TEST_F(PosixRunTest, WhatWasLaidUnderTheNameAndCannotGoBackIsNamedBesideIt) {
  struct Case {
    const char* what;
    void (*lay)(const std::filesystem::path& at);
  };
  const Case cases[] = {
      {"a directory",
       [](const std::filesystem::path& at) { std::filesystem::create_directory(at); }},
      {"a symbolic link",
       [](const std::filesystem::path& at) { std::filesystem::create_symlink("moved.sp", at); }},
  };
  for (const Case& c : cases) {
    for (const int undo : {EBUSY, EIO}) {
      whole_run::lay_drive(drive_);
      const std::string label = std::string(c.what) + ", " + std::to_string(undo);
      const std::filesystem::path cfg = drive_.root() / "sp/cfg";
      PosixCalls calls = drive_.calls();
      posix_testing::fail_nth(calls.renameat2, 2, undo);
      calls.renameat2 = [real = calls.renameat2, &c, &cfg, laid = false](
                            int from_directory, const char* from, int to_directory, const char* to,
                            unsigned flags) mutable {
        if (!std::exchange(laid, true)) {
          std::filesystem::rename(cfg / "greeting.sp", cfg / "moved.sp");
          c.lay(cfg / "greeting.sp");
        }
        return real(from_directory, from, to_directory, to, flags);
      };
      const RunResult run = whole_run::run_program<PosixHost>(std::move(calls));
      EXPECT_EQ(run.code, 0) << label;
      EXPECT_EQ(drive_.read("sp/cfg/greeting.sp"), whole_run::new_greeting) << label;
      EXPECT_EQ(drive_.read("sp/cfg/moved.sp"), old_greeting) << label;
      std::set<std::string> left = names_in_folder(cfg);
      left.erase("greeting.sp");
      left.erase("moved.sp");
      ASSERT_EQ(left.size(), 1U) << label;
      const std::filesystem::file_status beside =
          std::filesystem::symlink_status(cfg / *left.begin());
      EXPECT_FALSE(std::filesystem::is_regular_file(beside)) << label;
      EXPECT_EQ(run.errors,
                "tarvolt: " + (cfg / "greeting.sp").string() +
                    ": the new content is in place (C:\\SP\\CFG\\GREETING.SP), and what stood "
                    "under the name is left beside it as " +
                    (cfg / *left.begin()).string() +
                    ": something other than a regular file was laid under the name as it was "
                    "replaced, and could not be put back: " +
                    std::strerror(undo) + "\n")
          << label;
    }
  }
}

// The host failures that only a failed call shows, each named on standard
// error with the system's words; the run ends as it always has.
TEST_F(PosixRunTest, AFailedCallIsNamedWithTheSystemsWords) {
  using Case = whole_run::FailedCall<int>;
  const std::vector<Case> cases = {
      {"read", 1, EIO, "notice",
       "tarvolt: <root>/sp/cfg/greeting.sp: a read fault (C:\\SP\\CFG\\GREETING.SP; error 57, "
       "Device I/O error): Input/output error\n"},
      // The second read looks past the last item: all 26 bytes are taken.
      {"read", 2, EIO, "notice",
       "tarvolt: <root>/sp/cfg/greeting.sp:3: a read fault (byte 26; C:\\SP\\CFG\\GREETING.SP; "
       "error 57, Device I/O error): Input/output error\n"},
      {"read", 3, EIO, "late notice",
       "tarvolt: <root>/sp/run/name.dat: a read fault (C:\\SP\\RUN\\NAME.DAT; error 57, Device I/O "
       "error): Input/output error\n"},
      {"write", 1, ENOSPC, "late notice",
       "tarvolt: <root>/sp/cfg/greeting.sp: the disk is full (C:\\SP\\CFG\\GREETING.SP; error 61, "
       "Disk full): No space left on device\n"},
      {"write", 1, EDQUOT, "late notice",
       "tarvolt: <root>/sp/cfg/greeting.sp: the disk is full (C:\\SP\\CFG\\GREETING.SP; error 61, "
       "Disk full): Disk quota exceeded\n"},
      {"fsync", 1, EIO, "late notice",
       "tarvolt: <root>/sp/cfg/greeting.sp: a device fault (C:\\SP\\CFG\\GREETING.SP; error 57, "
       "Device I/O error): Input/output error\n"},
      {"openat", 4, EACCES, "notice",
       "tarvolt: <root>/sp/cfg/greeting.sp: access refused (C:\\SP\\CFG\\GREETING.SP; error 75, "
       "Path/File access error): Permission denied\n"},
      {"openat", 4, EROFS, "notice",
       "tarvolt: <root>/sp/cfg/greeting.sp: access refused (C:\\SP\\CFG\\GREETING.SP; error 70, "
       "Permission denied): Read-only file system\n"},
      // The new file in a directory that can take no further entry: after the
      // four openings of each file read, the directory, the file for writing
      // and the directory's listing.
      {"openat", 12, ENOSPC, "late notice",
       "tarvolt: <root>/sp/cfg/greeting.sp: no further file can be opened or made "
       "(C:\\SP\\CFG\\GREETING.SP; error 67, Too many files): No space left on device\n"},
      // The new file's directory entry, made as it is committed: a full disk.
      {"linkat", 1, ENOSPC, "late notice",
       "tarvolt: <root>/sp/cfg/greeting.sp: the disk is full (C:\\SP\\CFG\\GREETING.SP; error 61, "
       "Disk full): No space left on device\n"},
      // A symbolic link laid under the name once it was resolved.
      {"openat", 10, ELOOP, "late notice",
       "tarvolt: <root>/sp/cfg/greeting.sp: access refused (C:\\SP\\CFG\\GREETING.SP; error 75, "
       "Path/File access error): Too many levels of symbolic links\n"},
  };
  whole_run::check_failed_calls<PosixWay>(
      drive_, [this] { return drive_.calls(); }, cases,
      std::filesystem::canonical(drive_.root()).string());
}

// A dry run, whatever call of the host fails, ends as a run can and leaves
// the drive as it was; it makes none of the calls that change a file, and
// opens none to make or cut it.
TEST_F(PosixRunTest, ADryRunChangesNothingWhateverCallFails) {
  const auto calls_opening_nothing_new = [this] {
    PosixCalls calls = drive_.calls();
    calls.openat = [real = calls.openat](int directory, const char* path, int flags, mode_t mode) {
      const bool making = (flags & (O_CREAT | O_TRUNC)) != 0 || (flags & O_TMPFILE) == O_TMPFILE;
      EXPECT_FALSE(making) << path << " opened with flags " << flags;
      return real(directory, path, flags, mode);
    };
    calls.open = [real = calls.open](const char* path, int flags, mode_t mode) {
      EXPECT_EQ(flags & (O_CREAT | O_TRUNC), 0) << path << " opened with flags " << flags;
      return real(path, flags, mode);
    };
    return calls;
  };
  const whole_run::Swept swept =
      whole_run::sweep_dry_run<PosixWay>(drive_, calls_opening_nothing_new);
  EXPECT_EQ(swept.outcomes, (std::set<std::string>{"complete", "notice", "late notice"}));
  for (const char* changing : {"write", "ftruncate", "fsync", "fchown", "fchmod", "linkat",
                               "renameat2", "renameat", "unlinkat", "getrandom"}) {
    EXPECT_FALSE(swept.calls.contains(changing)) << changing;
  }
  EXPECT_TRUE(swept.calls.contains("openat"));
}

// A greeting file large enough to be read in parts on threads: a thread
// that does not start or a positioned read that fails leaves the run as it
// was, but for a read of the exact reader's own, which fails it as any
// failed read does.
TEST_F(PosixRunTest, TheThreadsOfALargeFileFailWithoutChangingTheRun) {
  whole_run::check_threads_of_a_large_file<PosixWay>(drive_, [this] { return drive_.calls(); });
}

}  // namespace
}  // namespace tarvolt::platform
