// The replacement of a file as others see it while it happens: a run beside
// it, a name swapped for a link, the leftovers of killed runs, and the
// signals that wait for it.
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iostream>
#include <memory>
#include <set>
#include <sstream>
#include <string>
#include <string_view>

#include <gtest/gtest.h>

#include "platform/posix/posix_calls.h"
#include "platform/posix/posix_hidden_names.h"
#include "platform/posix/posix_host.h"
#include "platform/testing/test_drive.h"

namespace tarvolt::platform {
namespace {

namespace fs = std::filesystem;

constexpr const char* greeting = R"(C:\SP\CFG\GREETING.SP)";
constexpr std::string_view new_content = "new\r\n";

// Runs `before` ahead of every call that goes through `calls` once the
// greeting file has been opened for writing, with the number of that call.
void before_each_rewrite_call(PosixCalls& calls, const std::function<void(int)>& before) {
  auto count = std::make_shared<int>(0);
  auto armed = std::make_shared<bool>(false);
  calls.for_each_call([&](const char* /*name*/, auto& call) {
    auto real = call;
    call = [real, before, count, armed](auto... args) {
      if (*armed) before(++*count);
      return real(args...);
    };
  });
  // The first file opened for writing is the target.
  auto real_openat = calls.openat;
  calls.openat = [real_openat, armed](int directory, const char* path, int flags, mode_t mode) {
    const int descriptor = real_openat(directory, path, flags, mode);
    if ((flags & O_ACCMODE) == O_WRONLY && descriptor >= 0) *armed = true;
    return descriptor;
  };
}

class ReplacementTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string pattern = (fs::temp_directory_path() / "tarvolt-replacement-XXXXXX").string();
    ASSERT_NE(mkdtemp(pattern.data()), nullptr);
    root_ = fs::canonical(pattern);
    setenv("TARVOLT_DRIVE_C", root_.c_str(), 1);
    fs::create_directories(cfg());
  }
  void TearDown() override {
    std::error_code ignored;
    fs::remove_all(root_, ignored);
  }

  [[nodiscard]] fs::path cfg() const { return root_ / "sp/cfg"; }

  static void put(const fs::path& path, std::string_view content, fs::perms mode) {
    fs::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << content;
    fs::permissions(path, mode);
  }

  static std::string content_of(const fs::path& path) {
    std::ifstream file(path, std::ios::binary);
    std::stringstream bytes;
    bytes << file.rdbuf();
    return bytes.str();
  }

  static std::set<std::string> names_in(const fs::path& directory) {
    return names_in_folder(directory);
  }

  static Failure rewrite(PosixHost& host) {
    return rewrite_as_a_channel(host, greeting, new_content);
  }

  // How many calls a whole rewrite makes from its open for writing on.
  int calls_of_a_rewrite() {
    put(cfg() / "greeting.sp", "old\r\n", fs::perms(0644));
    int calls_made = 0;
    PosixCalls calls;
    before_each_rewrite_call(calls, [&](int call) { calls_made = call; });
    PosixHost host(calls);
    EXPECT_EQ(rewrite(host), Failure::none);
    EXPECT_GT(calls_made, 10) << "the hook saw too few calls";
    return calls_made;
  }

  fs::path root_;
};

// A user who may write in the greeting file's directory swaps the name for a
// link to a file of the run's user, or for a directory, at each call of the
// rewrite: the run never writes that file, nor gives it the greeting file's
// mode, and the new content is only ever under the name it opened.
TEST_F(ReplacementTest, ANameSwappedDuringTheRewriteNeverLeadsItElsewhere) {
  struct Swap {
    const char* what;
    std::function<void(const fs::path&)> lay;
  };
  const Swap swaps[] = {
      {"a link", [](const fs::path& at) { fs::create_symlink("../../store/victim.sp", at); }},
      {"a directory", [](const fs::path& at) { fs::create_directory(at); }},
  };
  const fs::path victim = root_ / "store/victim.sp";
  const int calls_made = calls_of_a_rewrite();
  for (const Swap& swap : swaps) {
    for (int point = 1; point <= calls_made; ++point) {
      fs::remove_all(cfg());
      put(cfg() / "greeting.sp", "old\r\n", fs::perms(0640));
      put(victim, "victim", fs::perms(0600));
      PosixCalls calls;
      before_each_rewrite_call(calls, [&](int call) {
        if (call != point) return;
        fs::rename(cfg() / "greeting.sp", cfg() / "moved.sp");
        swap.lay(cfg() / "greeting.sp");
      });
      PosixHost host(calls);
      const Failure failure = rewrite(host);
      const std::string label = std::string(swap.what) + " at call " + std::to_string(point);
      EXPECT_EQ(content_of(victim), "victim") << label;
      EXPECT_EQ(fs::status(victim).permissions(), fs::perms(0600)) << label;
      // What is laid under the name stays there, even in the one call
      // between the last look at it and the exchange; nothing stays beside.
      EXPECT_EQ(names_in(cfg()), (std::set<std::string>{"greeting.sp", "moved.sp"})) << label;
      EXPECT_TRUE(fs::exists(cfg() / "moved.sp")) << label;
      // The new content went to the file that was opened, wherever its name is now.
      const fs::path kept = fs::is_regular_file(fs::symlink_status(cfg() / "greeting.sp"))
                                ? cfg() / "greeting.sp"
                                : cfg() / "moved.sp";
      EXPECT_EQ(content_of(kept), failure == Failure::none ? new_content : "old\r\n") << label;
      EXPECT_EQ(fs::status(kept).permissions(), fs::perms(0640)) << label;
    }
  }
}

// What comes out from under the name in the exchange is looked at: another
// run's regular file goes as the old content would, anything else laid there
// after the last look goes back under the name, untouched, and the run ends
// in a failure with nothing removed.
TEST_F(ReplacementTest, WhatIsLaidUnderTheNameAtTheExchangeGoesBack) {
  struct Case {
    const char* what;
    std::function<void(const fs::path&)> lay;
    Failure failure;
  };
  const Case cases[] = {
      {"a directory", [](const fs::path& at) { fs::create_directory(at); }, Failure::access_denied},
      {"a symbolic link",
       [this](const fs::path& at) { fs::create_symlink(root_ / "victim.sp", at); },
       Failure::access_denied},
      {"a pipe", [](const fs::path& at) { ASSERT_EQ(mkfifo(at.c_str(), 0600), 0); },
       Failure::access_denied},
      {"a device node",
       [](const fs::path& at) { ASSERT_EQ(mknod(at.c_str(), S_IFCHR | 0600, makedev(1, 3)), 0); },
       Failure::access_denied},
      {"another run's file", [](const fs::path& at) { put(at, "beside\r\n", fs::perms(0644)); },
       Failure::none},
  };
  for (const Case& c : cases) {
    if (std::string_view(c.what) == "a device node" && geteuid() != 0) {
      std::cout << "skipped: a device node laid at the exchange (needs root)\n";
      continue;
    }
    fs::remove_all(cfg());
    put(cfg() / "greeting.sp", "old\r\n", fs::perms(0644));
    put(root_ / "victim.sp", "victim", fs::perms(0600));
    PosixCalls calls;
    calls.renameat2 = [real = calls.renameat2, &c, laid = false, this](
                          int from_directory, const char* from, int to_directory, const char* to,
                          unsigned flags) mutable {
      if (!laid) {
        laid = true;
        fs::rename(cfg() / "greeting.sp", cfg() / "moved.sp");
        c.lay(cfg() / "greeting.sp");
      }
      return real(from_directory, from, to_directory, to, flags);
    };
    PosixHost host(calls);
    EXPECT_EQ(rewrite(host), c.failure) << c.what;
    EXPECT_EQ(names_in(cfg()), (std::set<std::string>{"greeting.sp", "moved.sp"})) << c.what;
    EXPECT_EQ(content_of(cfg() / "moved.sp"), "old\r\n") << c.what;
    EXPECT_EQ(content_of(root_ / "victim.sp"), "victim") << c.what;
    const fs::file_status laid = fs::symlink_status(cfg() / "greeting.sp");
    if (c.failure == Failure::none) {
      EXPECT_EQ(content_of(cfg() / "greeting.sp"), new_content) << c.what;
    } else {
      EXPECT_FALSE(fs::is_regular_file(laid)) << c.what << ": not put back";
      EXPECT_EQ(host.failure_message(),
                "something other than a regular file was laid under the name as it was "
                "replaced; it is left there")
          << c.what;
    }
  }
}

// Another run that opens the file at any moment of this run's rewrite finds
// a file with one link and replaces it too; a second link of this run's
// making would send it to writing in place, where a crash loses the file.
TEST_F(ReplacementTest, ARunBesideTheRewriteAlwaysFindsOneLink) {
  const int calls_made = calls_of_a_rewrite();
  for (int point = 1; point <= calls_made; ++point) {
    put(cfg() / "greeting.sp", "old\r\n", fs::perms(0644));
    PosixCalls calls;
    before_each_rewrite_call(calls, [&](int call) {
      if (call != point) return;
      const std::string label = "at call " + std::to_string(point);
      EXPECT_EQ(fs::hard_link_count(cfg() / "greeting.sp"), 1U) << label;
      bool replaces = false;
      PosixCalls beside;
      auto real = beside.fchown;  // only a replacement gives its new file an owner
      beside.fchown = [real, &replaces](int descriptor, uid_t owner, gid_t group) {
        replaces = true;
        return real(descriptor, owner, group);
      };
      PosixHost other(beside);
      const Outcome<FileHandle> opened = other.open_write(greeting);
      ASSERT_TRUE(opened.ok()) << label;
      EXPECT_TRUE(replaces) << label << ": the run beside writes in place";
      other.discard(opened.value);
    });
    PosixHost host(calls);
    EXPECT_EQ(rewrite(host), Failure::none) << point;
    EXPECT_EQ(content_of(cfg() / "greeting.sp"), new_content) << point;
    EXPECT_EQ(names_in(cfg()), std::set<std::string>{"greeting.sp"}) << point;
  }
}

// A run beside this one puts its own new file under the name at each call
// of this run's rewrite: this run still completes (last writer wins), and
// leaves one file with one link under the name.
TEST_F(ReplacementTest, AFilePutUnderTheNameMeanwhileIsReplacedInTurn) {
  const int calls_made = calls_of_a_rewrite();
  for (int point = 1; point <= calls_made; ++point) {
    put(cfg() / "greeting.sp", "old\r\n", fs::perms(0644));
    // The file the run opened, which no one sees once the other run's file
    // has its name: writing it in place would lose the new content.
    const int original = ::open((cfg() / "greeting.sp").c_str(), O_RDONLY | O_CLOEXEC);
    ASSERT_GE(original, 0);
    PosixCalls calls;
    before_each_rewrite_call(calls, [&](int call) {
      if (call != point) return;
      put(root_ / "beside.sp", "beside\r\n", fs::perms(0644));
      fs::rename(root_ / "beside.sp", cfg() / "greeting.sp");
    });
    PosixHost host(calls);
    const std::string label = "at call " + std::to_string(point);
    EXPECT_EQ(rewrite(host), Failure::none) << label;
    char kept[16] = {};
    EXPECT_EQ(::pread(original, kept, sizeof kept, 0), 5) << label << ": written in place";
    EXPECT_EQ(std::string_view(kept, 5), "old\r\n") << label;
    ::close(original);
    const std::string content = content_of(cfg() / "greeting.sp");
    EXPECT_TRUE(content == new_content || content == "beside\r\n") << label << ": " << content;
    EXPECT_EQ(fs::hard_link_count(cfg() / "greeting.sp"), 1U) << label;
    EXPECT_EQ(names_in(cfg()), std::set<std::string>{"greeting.sp"}) << label;
  }
}

// --- Leftovers ---

std::string hidden_with(std::string_view part) {
  std::string name = ".";
  name += part;
  name += ".0123456789abcdef";
  return name;
}

TEST_F(ReplacementTest, OnlyTheProgramsOwnHiddenNamesAreLeftovers) {
  const std::string long_name(40, 'g');
  struct Case {
    std::string entry;
    std::string name;
    bool hidden;
  };
  const Case cases[] = {
      {".greeting.sp.0123456789abcdef", "greeting.sp", true},
      {".greeting.sp.0123456789ABCDEF", "greeting.sp", false},
      {".greeting.sp.0123456789abcde", "greeting.sp", false},
      {".greeting.sp.0123456789abcdef0", "greeting.sp", false},
      {".greeting.sp-0123456789abcdef", "greeting.sp", false},
      {"greeting.sp.0123456789abcdef", "greeting.sp", false},
      {".other.sp.0123456789abcdef", "greeting.sp", false},
      {hidden_with(long_name.substr(0, 32)), long_name, true},
      {hidden_with(long_name), long_name, false},
  };
  for (const Case& c : cases) EXPECT_EQ(is_hidden_name_for(c.entry, c.name), c.hidden) << c.entry;
}

// What a killed run may leave is cleared by a later one once it has not
// changed for some minutes; nothing else is touched.
TEST_F(ReplacementTest, ALaterRunClearsOnlyOldLeftoversOfItsOwn) {
  struct Case {
    const char* what;
    std::function<void(const fs::path&)> lay;
    std::time_t later;  // how far the clock of the run is past the leftover's
    bool cleared;
  };
  const auto file = [](const fs::path& at) { std::ofstream(at, std::ios::binary) << "left"; };
  const Case cases[] = {
      {"an old hidden file", file, 3600, true},
      {"a hidden file just made", file, 0, false},
      {"a hidden file of nine minutes", file, std::time_t{9} * 60, false},
      {"a hidden link", [](const fs::path& at) { fs::create_symlink("greeting.sp", at); }, 3600,
       false},
      {"a hidden directory", [](const fs::path& at) { fs::create_directory(at); }, 3600, false},
      {"another user's hidden file",
       [&](const fs::path& at) {
         file(at);
         if (geteuid() == 0) {
           ASSERT_EQ(chown(at.c_str(), 4321, 4321), 0);
         }
       },
       3600, geteuid() != 0},
  };
  const std::string leftover = ".greeting.sp.0123456789abcdef";
  for (const Case& c : cases) {
    fs::remove_all(cfg());
    put(cfg() / "greeting.sp", "old\r\n", fs::perms(0644));
    c.lay(cfg() / leftover);
    PosixCalls calls;
    calls.now = [&c] { return std::time(nullptr) + c.later; };
    PosixHost host(calls);
    EXPECT_EQ(rewrite(host), Failure::none) << c.what;
    EXPECT_EQ(content_of(cfg() / "greeting.sp"), new_content) << c.what;
    EXPECT_EQ(fs::exists(fs::symlink_status(cfg() / leftover)), !c.cleared) << c.what;
  }
}

// The second name an earlier version kept for the old content during its
// commit stayed for good when that run was killed; since then every run wrote
// the file in place. A later run clears it and replaces the file again.
TEST_F(ReplacementTest, AnOldSecondNameOfTheFileIsClearedAndTheFileReplaced) {
  put(cfg() / "greeting.sp", "old\r\n", fs::perms(0644));
  fs::create_hard_link(cfg() / "greeting.sp", cfg() / ".greeting.sp.0123456789abcdef");
  struct stat old_status {};
  ASSERT_EQ(stat((cfg() / "greeting.sp").c_str(), &old_status), 0);
  PosixCalls calls;
  calls.now = [] { return std::time(nullptr) + 3600; };
  PosixHost host(calls);
  EXPECT_EQ(rewrite(host), Failure::none);
  struct stat status {};
  ASSERT_EQ(stat((cfg() / "greeting.sp").c_str(), &status), 0);
  EXPECT_NE(status.st_ino, old_status.st_ino) << "written in place";
  EXPECT_EQ(status.st_nlink, 1U);
  EXPECT_EQ(content_of(cfg() / "greeting.sp"), new_content);
  EXPECT_EQ(names_in(cfg()), std::set<std::string>{"greeting.sp"});
}

// --- Signals ---

bool ending_signals_held() {
  sigset_t mask;
  sigemptyset(&mask);
  sigprocmask(SIG_BLOCK, nullptr, &mask);
  return sigismember(&mask, SIGTERM) == 1 && sigismember(&mask, SIGHUP) == 1 &&
         sigismember(&mask, SIGUSR1) == 1 && sigismember(&mask, SIGALRM) == 1;
}

// From the open for writing until the close or discard of a regular file,
// whether replaced or written in place, the signals that would end the
// process wait; the break keys are the program's own and never wait.
TEST_F(ReplacementTest, EndingSignalsWaitWhileARegularFileIsRewritten) {
  struct Case {
    const char* what;
    std::function<void()> lay;
    bool commit;
  };
  const Case cases[] = {
      {"replaced, then closed", [] {}, true},
      {"replaced, then discarded", [] {}, false},
      {"written in place, then closed",
       [this] { fs::create_hard_link(cfg() / "greeting.sp", cfg() / "other.sp"); }, true},
  };
  for (const Case& c : cases) {
    fs::remove_all(cfg());
    put(cfg() / "greeting.sp", "old\r\n", fs::perms(0644));
    c.lay();
    ASSERT_FALSE(ending_signals_held()) << c.what;
    PosixHost host;
    const Outcome<FileHandle> opened = host.open_write(greeting);
    ASSERT_TRUE(opened.ok()) << c.what;
    EXPECT_TRUE(ending_signals_held()) << c.what;
    sigset_t mask;
    sigprocmask(SIG_BLOCK, nullptr, &mask);
    EXPECT_EQ(sigismember(&mask, SIGINT), 0) << c.what;
    host.write(opened.value, new_content);
    if (c.commit) {
      EXPECT_EQ(host.close(opened.value), Failure::none) << c.what;
    } else {
      host.discard(opened.value);
    }
    EXPECT_FALSE(ending_signals_held()) << c.what;
  }
}

TEST_F(ReplacementTest, ASignalHeldDuringTheRewriteActsAfterIt) {
  put(cfg() / "greeting.sp", "old\r\n", fs::perms(0644));
  // In a child, which the signal ends as it would the program.
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    PosixHost host;
    const Outcome<FileHandle> opened = host.open_write(greeting);
    if (!opened.ok()) _exit(2);
    kill(getpid(), SIGTERM);
    host.write(opened.value, new_content);
    const Failure closed = host.close(opened.value);
    _exit(closed == Failure::none ? 3 : 4);  // never reached when the signal acts
  }
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFSIGNALED(status)) << "exit status " << WEXITSTATUS(status);
  EXPECT_EQ(WTERMSIG(status), SIGTERM);
  EXPECT_EQ(content_of(cfg() / "greeting.sp"), new_content);
  EXPECT_EQ(names_in(cfg()), std::set<std::string>{"greeting.sp"});
}

TEST_F(ReplacementTest, NothingWaitsForAPipeOrAFailedOpen) {
  ASSERT_EQ(mkfifo((cfg() / "pipe").c_str(), 0600), 0);
  const int reader = open((cfg() / "pipe").c_str(), O_RDONLY | O_NONBLOCK);
  ASSERT_GE(reader, 0);
  PosixHost host;
  const Outcome<FileHandle> pipe = host.open_write(R"(C:\SP\CFG\PIPE)");
  ASSERT_TRUE(pipe.ok());
  EXPECT_FALSE(ending_signals_held()) << "a pipe may wait for its reader for ever";
  EXPECT_EQ(host.close(pipe.value), Failure::none);
  ::close(reader);

  put(cfg() / "greeting.sp", "old\r\n", fs::perms(0644));
  PosixCalls calls;
  calls.fchown = [](int, uid_t, gid_t) {
    errno = EIO;
    return -1;
  };
  PosixHost failing(calls);
  EXPECT_EQ(failing.open_write(greeting).failure, Failure::device_fault);
  EXPECT_FALSE(ending_signals_held());
}

}  // namespace
}  // namespace tarvolt::platform
