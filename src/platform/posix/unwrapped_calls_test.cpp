// Calls of the rewrite failed through the PosixCalls table on a real
// directory, in the uses where the fault table of the release program does
// not reach them: the status calls (fstat of a file opened for reading;
// fstatat of the last name, where it stands for lstat, of the descriptor's
// name and of the name just before the exchange), realpath of a link, lseek,
// fchown, a short getrandom, the opening in the directory, and the ways
// around what a file system lacks (unnamed files, the exchange of two names).
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <sstream>
#include <string>

#include <gtest/gtest.h>

#include "platform/posix/posix_calls.h"
#include "platform/posix/posix_host.h"
#include "platform/testing/posix/posix_test_drive.h"

namespace tarvolt::platform {
namespace {

namespace fs = std::filesystem;

constexpr const char* greeting = R"(C:\SP\CFG\GREETING.SP)";

using posix_testing::fail_nth;

bool is_greeting(std::string_view name) {
  return name == "greeting.sp";
}

class UnwrappedCallsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string pattern = (fs::temp_directory_path() / "tarvolt-unwrapped-XXXXXX").string();
    ASSERT_NE(mkdtemp(pattern.data()), nullptr);
    root_ = fs::canonical(pattern);
    setenv("TARVOLT_DRIVE_C", root_.c_str(), 1);
    fs::create_directories(root_ / "sp/cfg");
    std::ofstream(root_ / "sp/cfg/greeting.sp", std::ios::binary) << "old\r\n";
  }
  void TearDown() override {
    std::error_code ignored;
    fs::remove_all(root_, ignored);
  }

  [[nodiscard]] std::string greeting_content() const {
    std::ifstream file(root_ / "sp/cfg/greeting.sp", std::ios::binary);
    std::stringstream bytes;
    bytes << file.rdbuf();
    return bytes.str();
  }
  [[nodiscard]] std::set<std::string> names_in_cfg() const {
    return names_in_folder(root_ / "sp/cfg");
  }

  static Failure rewrite(PosixHost& host) {
    return rewrite_as_a_channel(host, greeting, "new\r\n");
  }

  fs::path root_;
};

TEST_F(UnwrappedCallsTest, AFailedStepBeforeTheRenameKeepsTheOldFile) {
  struct Case {
    const char* step;
    std::function<void(PosixCalls&)> inject;
    Failure failure;
  };
  const Case cases[] = {
      {"status of the target", [](PosixCalls& c) { fail_nth(c.fstat, 1, EIO, -1); },
       Failure::device_fault},
      {"owner of the temporary file", [](PosixCalls& c) { fail_nth(c.fchown, 1, EIO, -1); },
       Failure::device_fault},
      {"short random name", [](PosixCalls& c) { fail_nth(c.getrandom, 1, 0, ssize_t{4}); },
       Failure::other},
      {"position for the cut", [](PosixCalls& c) { fail_nth(c.lseek, 1, EIO, off_t{-1}); },
       Failure::device_fault},
  };
  for (const Case& c : cases) {
    std::ofstream(root_ / "sp/cfg/greeting.sp", std::ios::binary) << "old\r\n";
    PosixCalls calls;
    c.inject(calls);
    PosixHost host(calls);
    EXPECT_EQ(rewrite(host), c.failure) << c.step;
    EXPECT_EQ(greeting_content(), "old\r\n") << c.step;
    EXPECT_EQ(names_in_cfg(), std::set<std::string>{"greeting.sp"}) << c.step;
  }
}

TEST_F(UnwrappedCallsTest, AFailedStatusRefusesTheFileForReading) {
  PosixCalls calls;
  fail_nth(calls.fstat, 1, EIO, -1);
  PosixHost host(calls);
  EXPECT_EQ(host.open_read(greeting).failure, Failure::device_fault);
  // The host goes on: the next opening of the same file works.
  const Outcome<FileHandle> again = host.open_read(greeting);
  ASSERT_TRUE(again.ok());
  EXPECT_EQ(host.close(again.value), Failure::none);
}

TEST_F(UnwrappedCallsTest, AFailedLookAtTheTargetKeepsTheOldFile) {
  struct Case {
    const char* step;
    bool link;
    std::function<void(PosixCalls&)> inject;
  };
  const Case cases[] = {
      {"the last name", false,
       [](PosixCalls& c) { posix_testing::fail_nth_fstatat_of(c, 1, EIO, is_greeting); }},
      {"the link", true, [](PosixCalls& c) { fail_nth(c.readlinkat, 1, EIO, -1); }},
      {"the file under its name in its directory", false,
       [](PosixCalls& c) {
         posix_testing::fail_openat_where(
             c, EIO, [](const char* path, int /*flags*/) { return is_greeting(path); });
       }},
      {"the name just before the exchange", false,
       [](PosixCalls& c) { posix_testing::fail_nth_fstatat_of(c, 2, EIO, is_greeting); }},
  };
  for (const Case& c : cases) {
    fs::remove(root_ / "sp/cfg/greeting.sp");
    std::ofstream(root_ / "old.sp", std::ios::binary) << "old\r\n";
    if (c.link) {
      fs::create_symlink("../../old.sp", root_ / "sp/cfg/greeting.sp");
    } else {
      fs::copy_file(root_ / "old.sp", root_ / "sp/cfg/greeting.sp");
    }
    PosixCalls calls;
    c.inject(calls);
    PosixHost host(calls);
    EXPECT_EQ(rewrite(host), Failure::device_fault) << c.step;
    EXPECT_EQ(greeting_content(), "old\r\n") << c.step;
    EXPECT_EQ(fs::is_symlink(root_ / "sp/cfg/greeting.sp"), c.link) << c.step;
    EXPECT_EQ(names_in_cfg(), std::set<std::string>{"greeting.sp"}) << c.step;
  }
}

// What the file system lacks changes the way, not the outcome: no unnamed
// files (or no kernel name to give one a name by) means a hidden file from
// the start; no exchange of two names means a plain rename, which has no way
// back after a failed directory flush.
TEST_F(UnwrappedCallsTest, WhatTheFileSystemLacksChangesTheWayNotTheOutcome) {
  struct Case {
    const char* step;
    std::function<void(PosixCalls&)> inject;
    Failure failure;
    const char* content;
  };
  const auto no_unnamed_files = [](PosixCalls& c) {
    auto real = c.openat;
    c.openat = [real](int directory, const char* path, int flags, mode_t mode) {
      if ((flags & O_TMPFILE) != O_TMPFILE) return real(directory, path, flags, mode);
      errno = EOPNOTSUPP;
      return -1;
    };
  };
  const Case cases[] = {
      {"no unnamed files", no_unnamed_files, Failure::none, "new\r\n"},
      {"no kernel name for the descriptor",
       [](PosixCalls& c) {
         posix_testing::fail_nth_fstatat_of(
             c, 1, ENOENT, [](std::string_view name) { return name.starts_with("/proc/"); });
       },
       Failure::none, "new\r\n"},
      {"no exchange", [](PosixCalls& c) { fail_nth(c.renameat2, 1, EINVAL, -1); }, Failure::none,
       "new\r\n"},
      // The new content is in place: the commit has happened, unconfirmed.
      {"no exchange, then no directory flush",
       [](PosixCalls& c) {
         fail_nth(c.renameat2, 1, EINVAL, -1);
         fail_nth(c.fsync, 2, EIO, -1);
       },
       Failure::none, "new\r\n"},
      {"no unnamed files, then no directory flush",
       [&](PosixCalls& c) {
         no_unnamed_files(c);
         fail_nth(c.fsync, 2, EIO, -1);
       },
       Failure::device_fault, "old\r\n"},
      {"directory flush fails after the exchange",
       [](PosixCalls& c) { fail_nth(c.fsync, 2, EIO, -1); }, Failure::device_fault, "old\r\n"},
  };
  for (const Case& c : cases) {
    std::ofstream(root_ / "sp/cfg/greeting.sp", std::ios::binary) << "old\r\n";
    PosixCalls calls;
    c.inject(calls);
    PosixHost host(calls);
    EXPECT_EQ(rewrite(host), c.failure) << c.step;
    EXPECT_EQ(greeting_content(), c.content) << c.step;
    EXPECT_EQ(names_in_cfg(), std::set<std::string>{"greeting.sp"}) << c.step;
    EXPECT_EQ(fs::hard_link_count(root_ / "sp/cfg/greeting.sp"), 1U) << c.step;
  }
}

// When the exchange cannot be undone after a failed directory flush, the new
// content stays in place and the old one under the hidden name: neither is
// thrown away, and since the name holds the new content the commit has
// happened, unconfirmed, with the old content's name to tell. Every pair of
// the flush's and the undo's failures.
TEST_F(UnwrappedCallsTest, AnExchangeThatCannotBeUndoneKeepsBothContents) {
  for (const int flush : {EIO, ENOSPC, EROFS, EDQUOT}) {
    for (const int undo : {EIO, ENOSPC, EROFS, EBUSY, EACCES}) {
      fs::remove_all(root_ / "sp/cfg");
      fs::create_directories(root_ / "sp/cfg");
      std::ofstream(root_ / "sp/cfg/greeting.sp", std::ios::binary) << "old\r\n";
      const std::string label = std::to_string(flush) + ", " + std::to_string(undo);
      PosixCalls calls;
      fail_nth(calls.fsync, 2, flush, -1);
      fail_nth(calls.renameat2, 2, undo, -1);
      PosixHost host(calls);
      EXPECT_EQ(rewrite(host), Failure::none) << label;
      EXPECT_EQ(greeting_content(), "new\r\n") << label;
      std::set<std::string> names = names_in_cfg();
      ASSERT_EQ(names.size(), 2U) << label;
      names.erase("greeting.sp");
      const fs::path beside = root_ / "sp/cfg" / *names.begin();
      std::ifstream kept(beside, std::ios::binary);
      std::stringstream bytes;
      bytes << kept.rdbuf();
      EXPECT_EQ(bytes.str(), "old\r\n") << label;
      const std::optional<UnconfirmedCommit> unconfirmed = host.unconfirmed_commit();
      ASSERT_TRUE(unconfirmed.has_value()) << label;
      EXPECT_EQ(unconfirmed->beside, beside.string()) << label;
      EXPECT_FALSE(unconfirmed->laid) << label;
      EXPECT_EQ(host.failure_message(), std::string(std::strerror(flush))) << label;
    }
  }
}

// Where the kernel cannot name the directory, the operator is told the old
// content's own name rather than a path that leads nowhere.
TEST_F(UnwrappedCallsTest, AnUnconfirmedCommitNamesTheOldContentWhereItsDirectoryHasNoPath) {
  std::ofstream(root_ / "sp/cfg/greeting.sp", std::ios::binary) << "old\r\n";
  PosixCalls calls;
  fail_nth(calls.fsync, 2, EIO, -1);
  fail_nth(calls.renameat2, 2, EIO, -1);
  calls.readlinkat = [](int, const char*, char*, std::size_t) -> ssize_t {
    errno = EACCES;
    return -1;
  };
  PosixHost host(calls);
  EXPECT_EQ(rewrite(host), Failure::none);
  std::set<std::string> names = names_in_cfg();
  ASSERT_EQ(names.size(), 2U);
  names.erase("greeting.sp");
  const std::optional<UnconfirmedCommit> unconfirmed = host.unconfirmed_commit();
  ASSERT_TRUE(unconfirmed.has_value());
  EXPECT_EQ(unconfirmed->beside, *names.begin());
}

}  // namespace
}  // namespace tarvolt::platform
