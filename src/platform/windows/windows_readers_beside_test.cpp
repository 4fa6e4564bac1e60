// The Windows rewrite beside other programs that use the greeting file at
// the same time: a reader that keeps opening its name, and holders that
// keep it open for a moment or for good.
#include <atomic>
#include <cstdint>
#include <filesystem>
#include <set>
#include <string>
#include <thread>

#include <gtest/gtest.h>

#include "platform/testing/failure_names.h"
#include "platform/testing/windows/windows_rewrite_testing.h"
#include "platform/testing/windows/windows_test_drive.h"
#include "platform/windows/windows_host.h"

namespace tarvolt::platform {
namespace {

using windows_testing::rewrite;
using windows_testing::TestDrive;

class WindowsReadersBesideTest : public ::testing::Test {
 protected:
  void SetUp() override { drive_.write("sp/cfg/greeting.sp", "old\r\n"); }

  [[nodiscard]] std::wstring greeting_path() const {
    return (drive_.root() / "sp/cfg/greeting.sp").wstring();
  }

  TestDrive drive_;
};

// All of one length, so that a run that writes in place changes no length.
std::string content_of_run(int run) {
  std::string number = std::to_string(run);
  number.insert(0, 3 - number.size(), '0');
  return "run " + number + "\r\n";
}

// A reader on another node opens the name over and over, sharing
// everything, while runs replace the file one after another: it must find
// a whole file there every time, never none.
TEST_F(WindowsReadersBesideTest, APollingReaderNeverFindsTheNameMissing) {
  constexpr int runs = 200;
  const std::wstring path = greeting_path();
  std::atomic<bool> done{false};
  std::atomic<int> polls{0};
  std::atomic<int> missing{0};
  std::atomic<int> torn{0};
  std::thread reader([&] {
    while (!done) {
      HANDLE file = CreateFileW(path.c_str(), GENERIC_READ, any_sharing, nullptr, OPEN_EXISTING,
                                FILE_ATTRIBUTE_NORMAL, nullptr);
      if (file == INVALID_HANDLE_VALUE) {
        if (GetLastError() == ERROR_FILE_NOT_FOUND) ++missing;
      } else {
        char bytes[16] = {};
        DWORD got = 0;
        ReadFile(file, bytes, sizeof bytes, &got, nullptr);
        const std::string content(bytes, got);
        if (content != "old\r\n" && !(content.size() == content_of_run(0).size() &&
                                      content.starts_with("run ") && content.ends_with("\r\n"))) {
          ++torn;
        }
        CloseHandle(file);
      }
      ++polls;
      Sleep(1);
    }
  });
  int failed = 0;
  for (int run = 0; run < runs; ++run) {
    WindowsHost host(drive_.calls());
    const Failure failure = rewrite(host, content_of_run(run));
    if (failure != Failure::none) {
      ++failed;
      ADD_FAILURE() << "run " << run << ": " << failure_name(failure);
    }
  }
  done = true;
  reader.join();
  EXPECT_EQ(missing, 0) << "of " << polls << " polls";
  EXPECT_EQ(torn, 0) << "of " << polls << " polls";
  EXPECT_GT(polls, runs) << "the reader hardly ran";
  EXPECT_EQ(failed, 0);
  EXPECT_EQ(drive_.read("sp/cfg/greeting.sp"), content_of_run(runs - 1));
}

// --- Holders ---

// Another program's opening of the greeting file, made before the run and
// closed once the run has paused for `passes_after_ms` (never: 0).
struct Holder {
  const char* what;
  DWORD access;
  DWORD share;
  DWORD passes_after_ms;
};

// Opens the holder's handle and gives a table whose pauses take no time
// but close that handle when the holder passes.
class HeldDrive {
 public:
  HeldDrive(const TestDrive& drive, const std::wstring& path, const Holder& holder)
      : calls_(drive.calls()) {
    held_ = CreateFileW(path.c_str(), holder.access, holder.share, nullptr, OPEN_EXISTING,
                        FILE_ATTRIBUTE_NORMAL, nullptr);
    calls_.sleep = [this, passes = holder.passes_after_ms](DWORD pause) {
      waited_ += pause;
      if (passes != 0 && waited_ >= passes) release();
    };
  }
  HeldDrive(const HeldDrive&) = delete;
  HeldDrive& operator=(const HeldDrive&) = delete;
  ~HeldDrive() { release(); }

  [[nodiscard]] bool held() const { return held_ != INVALID_HANDLE_VALUE; }
  [[nodiscard]] const WindowsCalls& calls() const { return calls_; }
  [[nodiscard]] DWORD waited() const { return waited_; }
  void release() {
    if (held_ != INVALID_HANDLE_VALUE) CloseHandle(held_);
    held_ = INVALID_HANDLE_VALUE;
  }

 private:
  WindowsCalls calls_;
  HANDLE held_ = INVALID_HANDLE_VALUE;
  DWORD waited_ = 0;
};

std::string read_through(WindowsHost& host) {
  const Outcome<FileHandle> opened = host.open_read(windows_testing::greeting);
  if (!opened.ok()) return std::string("failure ") + failure_name(opened.failure);
  std::string content(64, '\0');
  const Outcome<std::size_t> got = host.read(opened.value, content.data(), content.size());
  host.close(opened.value);
  content.resize(got.value);
  return content;
}

// Reading shares everything, so that another run's opening for writing and
// deleting does not refuse it; a holder that shares less is waited for
// about a second, as the writing opening waits.
TEST_F(WindowsReadersBesideTest, AReadingOpeningSharesAndWaitsForAHolderThatPasses) {
  struct Case {
    Holder holder;
    std::string read;
    bool waits;
  };
  const Case cases[] = {
      {{"another run, writing and deleting", GENERIC_WRITE | DELETE, any_sharing, 0},
       "old\r\n",
       false},
      {{"another run as it was, sharing reading alone", GENERIC_WRITE | DELETE, FILE_SHARE_READ, 0},
       "old\r\n",
       false},
      {{"a holder sharing nothing for 300 ms", GENERIC_READ, 0, 300}, "old\r\n", true},
      {{"a writer sharing nothing for 300 ms", GENERIC_WRITE, 0, 300}, "old\r\n", true},
      {{"a holder sharing nothing for good", GENERIC_READ, 0, 0},
       "failure sharing_violation",
       true},
  };
  for (const Case& c : cases) {
    HeldDrive drive(drive_, greeting_path(), c.holder);
    ASSERT_TRUE(drive.held()) << c.holder.what;
    WindowsHost host(drive.calls());
    EXPECT_EQ(read_through(host), c.read) << c.holder.what;
    EXPECT_EQ(drive.waited() > 0, c.waits) << c.holder.what;
    EXPECT_LE(drive.waited(), 1000U) << c.holder.what;
  }
}

// The ID of the file under the greeting file's name: a replacement changes
// it, a write in place does not.
ULONGLONG file_id(const std::wstring& path) {
  HANDLE file = CreateFileW(path.c_str(), 0, any_sharing, nullptr, OPEN_EXISTING,
                            FILE_ATTRIBUTE_NORMAL, nullptr);
  BY_HANDLE_FILE_INFORMATION information{};
  GetFileInformationByHandle(file, &information);
  CloseHandle(file);
  return ULONGLONG{information.nFileIndexHigh} << 32U | information.nFileIndexLow;
}

// A holder that keeps deletion from the run is waited for about a second
// before the file is written in place, so that one that passes costs the
// run nothing; one that shares writing with no one ends it, the old file
// kept.
TEST_F(WindowsReadersBesideTest, AHolderThatPassesIsWaitedForBeforeWritingInPlace) {
  enum class Ends : std::uint8_t { replaced, in_place, refused };
  struct Case {
    Holder holder;
    Ends ends;
  };
  const Case cases[] = {
      {{"a reader like fopen for 300 ms", GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, 300},
       Ends::replaced},
      {{"a reader like fopen for good", GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, 0},
       Ends::in_place},
      {{"a holder sharing nothing for 300 ms", GENERIC_READ, 0, 300}, Ends::replaced},
      {{"a holder sharing nothing for good", GENERIC_READ, 0, 0}, Ends::refused},
      {{"a writer sharing reading for good", GENERIC_WRITE, FILE_SHARE_READ, 0}, Ends::refused},
  };
  const std::wstring path = greeting_path();
  for (const Case& c : cases) {
    drive_.write("sp/cfg/greeting.sp", "old\r\n");
    const ULONGLONG before = file_id(path);
    HeldDrive drive(drive_, path, c.holder);
    ASSERT_TRUE(drive.held()) << c.holder.what;
    {
      WindowsHost host(drive.calls());
      const Failure failure = rewrite(host);
      EXPECT_EQ(failure, c.ends == Ends::refused ? Failure::sharing_violation : Failure::none)
          << c.holder.what << ": " << failure_name(failure);
    }
    drive.release();
    EXPECT_EQ(drive_.read("sp/cfg/greeting.sp"), c.ends == Ends::refused ? "old\r\n" : "new\r\n")
        << c.holder.what;
    EXPECT_EQ(file_id(path) != before, c.ends == Ends::replaced) << c.holder.what;
    EXPECT_GE(drive.waited(), c.ends == Ends::replaced ? 300U : 500U) << c.holder.what;
    EXPECT_LE(drive.waited(), 1000U) << c.holder.what;
    EXPECT_EQ(drive_.names_in("sp/cfg"), std::set<std::string>{"greeting.sp"}) << c.holder.what;
  }
}

}  // namespace
}  // namespace tarvolt::platform
