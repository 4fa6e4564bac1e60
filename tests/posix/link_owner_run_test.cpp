// A run by root on a drive that another user owns writes only the file it
// read: that user's symbolic links to files of others are not followed, and
// nothing done to the paths between the reading and the rewrite sends the
// rewrite elsewhere. Needs root, to give the drive another owner.
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <sstream>
#include <string>
#include <string_view>

#include <gtest/gtest.h>

#include "platform/posix/posix_host.h"
#include "platform/testing/posix/posix_test_drive.h"
#include "whole_run.h"

namespace tarvolt::platform {
namespace {

namespace fs = std::filesystem;

using posix_testing::TestDrive;
using whole_run::RunResult;

// The owner of the drive: a user without an account, as far as the run can tell.
constexpr uid_t drive_owner = 43210;

struct FileState {
  std::string bytes;
  mode_t mode = 0;
  ino_t inode = 0;
  friend bool operator==(const FileState&, const FileState&) = default;
};

std::ostream& operator<<(std::ostream& out, const FileState& state) {
  return out << state.bytes.size() << " bytes, mode " << std::oct << state.mode << std::dec
             << ", inode " << state.inode;
}

class LinkOwnerRunTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (geteuid() != 0) GTEST_SKIP() << "skipped: a drive of another user's needs root";
    lay();
  }

  [[nodiscard]] fs::path at(std::string_view relative) const { return drive_.root() / relative; }

  // The drive as its owner lays it, and root's own files beside it: the
  // password-like file and a directory of root's that holds a greeting file.
  void lay() {
    whole_run::lay_drive(drive_);
    std::error_code ignored;
    fs::remove_all(at("root"), ignored);
    drive_.write("root/passwd", "root:x:0:0:root:/root:/bin/sh\n");
    drive_.write("root/cfg/greeting.sp", "root's own\r\n");
    fs::permissions(at("root/passwd"), fs::perms(0644));
    fs::create_directory(at("root/empty"));
    victim_ = state_of(at("root/passwd"));
    victim_in_directory_ = state_of(at("root/cfg/greeting.sp"));
    own(at("sp"));
  }

  // Gives `path` and all below it to the drive's owner; links themselves.
  static void own(const fs::path& path) {
    ASSERT_EQ(lchown(path.c_str(), drive_owner, drive_owner), 0) << path;
    if (!fs::is_directory(fs::symlink_status(path))) return;
    for (const auto& entry : fs::recursive_directory_iterator(path)) {
      ASSERT_EQ(lchown(entry.path().c_str(), drive_owner, drive_owner), 0) << entry.path();
    }
  }

  // A link at `relative` to `target`, made by `owner`.
  void link(std::string_view relative, const fs::path& target, uid_t owner = drive_owner) const {
    std::error_code ignored;
    fs::remove_all(at(relative), ignored);
    fs::create_symlink(target, at(relative));
    ASSERT_EQ(lchown(at(relative).c_str(), owner, owner), 0);
  }

  static FileState state_of(const fs::path& path) {
    struct stat status {};
    if (stat(path.c_str(), &status) != 0) return {};
    std::ifstream file(path, std::ios::binary);
    std::stringstream bytes;
    bytes << file.rdbuf();
    return {bytes.str(), status.st_mode, status.st_ino};
  }

  // Root's files as they were laid.
  void expect_roots_files_kept(const std::string& label) const {
    EXPECT_EQ(state_of(at("root/passwd")), victim_) << label;
    EXPECT_EQ(state_of(at("root/cfg/greeting.sp")), victim_in_directory_) << label;
  }

  TestDrive drive_;
  FileState victim_;
  FileState victim_in_directory_;
};

// The owner of the drive plants a link where the run goes: to root's file
// it is refused, with the link, its owner and its target's owner named; to
// the drive owner's own file, or made by root itself, it is followed.
TEST_F(LinkOwnerRunTest, APlantedLinkIsFollowedOnlyWhenItsOwnerMatches) {
  struct Case {
    const char* what;
    std::function<void()> plant;
    int code;
    const char* named;  // the link the cause line names, below the drive
  };
  const Case cases[] = {
      {"the greeting file, a link to root's file",
       [this] { link("sp/cfg/greeting.sp", at("root/passwd")); }, 1, "/sp/cfg/greeting.sp"},
      {"a directory on the path, a link to root's directory",
       [this] { link("sp/cfg", at("root/cfg")); }, 1, "/sp/cfg"},
      {"a chain of two links to root's file",
       [this] {
         link("sp/cfg/second.sp", at("root/passwd"));
         link("sp/cfg/greeting.sp", "second.sp");
       },
       1, "/sp/cfg/greeting.sp"},
      {"a link to the drive owner's own file",
       [this] {
         drive_.write("sp/store/greeting.sp", whole_run::old_greeting);
         own(at("sp/store"));
         link("sp/cfg/greeting.sp", "../store/greeting.sp");
       },
       0, nullptr},
      {"root's own link to a file of the drive's",
       [this] {
         drive_.write("sp/store/greeting.sp", whole_run::old_greeting);
         own(at("sp/store"));
         link("sp/cfg/greeting.sp", at("sp/store/greeting.sp"), 0);
       },
       0, nullptr},
  };
  for (const Case& c : cases) {
    lay();
    c.plant();
    const RunResult run = whole_run::run_program<PosixHost>(drive_.calls());
    EXPECT_EQ(run.code, c.code) << c.what << ": " << run.errors;
    expect_roots_files_kept(c.what);
    if (c.code == 0) {
      EXPECT_EQ(drive_.read("sp/store/greeting.sp"), whole_run::new_greeting) << c.what;
      EXPECT_TRUE(fs::is_symlink(at("sp/cfg/greeting.sp"))) << c.what;
      EXPECT_EQ(run.errors, "") << c.what;
      continue;
    }
    EXPECT_EQ(run.output, whole_run::notice) << c.what;
    const std::string link_path = fs::canonical(drive_.root()).string() + c.named;
    EXPECT_NE(run.errors.find(link_path + ","), std::string::npos) << c.what << ": " << run.errors;
    EXPECT_NE(run.errors.find("user " + std::to_string(drive_owner)), std::string::npos)
        << c.what << ": " << run.errors;
    EXPECT_NE(run.errors.find("user 0"), std::string::npos) << c.what << ": " << run.errors;
    EXPECT_NE(run.errors.find("error 75"), std::string::npos) << c.what << ": " << run.errors;
  }
}

// Calls `swap` once, just before the nth call the host makes after it opened
// the greeting file for reading.
PosixCalls swapping_at(PosixCalls calls, int nth, const std::function<void()>& swap,
                       const std::shared_ptr<int>& made) {
  auto armed = std::make_shared<bool>(false);
  calls.for_each_call([&](const char* /*name*/, auto& call) {
    call = [real = call, swap, made, armed, nth](auto... args) {
      if (*armed && ++*made == nth) swap();
      return real(args...);
    };
  });
  const auto arm = [armed](std::string_view path, int flags) {
    if (path.ends_with("greeting.sp") && (flags & O_ACCMODE) == O_RDONLY) *armed = true;
  };
  calls.openat = [real = calls.openat, arm](int directory, const char* path, int flags,
                                            mode_t mode) {
    const int descriptor = real(directory, path, flags, mode);
    arm(path, flags);
    return descriptor;
  };
  calls.open = [real = calls.open, arm](const char* path, int flags, mode_t mode) {
    const int descriptor = real(path, flags, mode);
    arm(path, flags);
    return descriptor;
  };
  return calls;
}

// The owner of the drive swaps the greeting file, or the directory it lies
// in, for a link to root's file at each call between the reading and the end
// of the run: root's files keep their bytes, mode and inode every time.
TEST_F(LinkOwnerRunTest, ASwapBetweenTheReadingAndTheRewriteNeverLeadsItElsewhere) {
  struct Swap {
    const char* what;
    std::function<void()> swap;
  };
  const Swap swaps[] = {
      {"the greeting file for a link to root's file",
       [this] {
         fs::rename(at("sp/cfg/greeting.sp"), at("sp/cfg/moved.sp"));
         link("sp/cfg/greeting.sp", at("root/passwd"));
       }},
      {"its directory for a link to root's directory",
       [this] {
         fs::rename(at("sp/cfg"), at("sp/moved"));
         link("sp/cfg", at("root/cfg"));
       }},
      // A missing greeting file is made before it is written.
      {"the file taken away, its directory for a link to root's empty one",
       [this] {
         fs::remove(at("sp/cfg/greeting.sp"));
         fs::rename(at("sp/cfg"), at("sp/moved"));
         link("sp/cfg", at("root/empty"));
       }},
  };
  auto made = std::make_shared<int>(0);
  whole_run::run_program<PosixHost>(swapping_at(
      drive_.calls(), 0, [] {}, made));
  const int calls_made = *made;
  ASSERT_GT(calls_made, 20) << "the hook saw too few calls";
  for (const Swap& s : swaps) {
    for (int nth = 1; nth <= calls_made; ++nth) {
      lay();
      *made = 0;
      const RunResult run =
          whole_run::run_program<PosixHost>(swapping_at(drive_.calls(), nth, s.swap, made));
      const std::string label = std::string(s.what) + " at call " + std::to_string(nth);
      EXPECT_TRUE(run.code == 0 || run.code == 1) << label;
      expect_roots_files_kept(label);
      EXPECT_TRUE(fs::is_empty(at("root/empty"))) << label << ": a file made in root's directory";
    }
  }
}

}  // namespace
}  // namespace tarvolt::platform
