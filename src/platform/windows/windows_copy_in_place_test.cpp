// Writers in place of one greeting file, one after the other: a writer
// that meets another's turn waits for it or gives up, and never mixes its
// content into the other's.
#include "platform/windows/windows_copy_in_place.h"

#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include <gtest/gtest.h>

#include "platform/testing/failure_names.h"
#include "platform/testing/windows/windows_rewrite_testing.h"
#include "platform/testing/windows/windows_test_drive.h"
#include "platform/windows/windows_host.h"

namespace tarvolt::platform {
namespace {

using windows_testing::fail_every;
using windows_testing::fail_when;
using windows_testing::rewrite;
using windows_testing::TestDrive;

// The two ways a run comes to write in place, and what it writes and
// waits for before its write in place begins.
struct Way {
  const char* name;
  std::function<void(WindowsCalls&)> force;
  int writes_before;  // WriteFile calls
  std::size_t pauses_before;
};

std::vector<Way> ways() {
  return {
      {"the rename stays refused",
       [](WindowsCalls& c) { windows_testing::fail_every_rename(c, ERROR_ACCESS_DENIED); }, 1, 4},
      {"the greeting file may not be deleted",
       [](WindowsCalls& c) {
         fail_when(
             c.create_file,
             [](LPCWSTR, DWORD access, DWORD, LPSECURITY_ATTRIBUTES, DWORD how, DWORD, HANDLE) {
               return how == OPEN_EXISTING && (access & DELETE) != 0;
             },
             ERROR_ACCESS_DENIED, INVALID_HANDLE_VALUE);
       },
       0, 0},
  };
}

constexpr std::string_view longer = "the content of the first run, longer than the other\r\n";
constexpr std::string_view shorter = "the second run\r\n";

class WindowsCopyInPlaceTest : public ::testing::Test {
 protected:
  void SetUp() override { drive_.write("sp/cfg/greeting.sp", "old\r\n"); }

  // The drive's calls writing in place the `way` given; the pauses between
  // tries are kept, not waited for, and `at_pause` runs at each.
  [[nodiscard]] WindowsCalls in_place(const Way& way, const std::function<void()>& at_pause = {}) {
    WindowsCalls calls = drive_.calls();
    way.force(calls);
    calls.sleep = [this, at_pause](DWORD pause) {
      pauses_.push_back(pause);
      if (at_pause) at_pause();
    };
    return calls;
  }

  [[nodiscard]] std::wstring path() const {
    return (drive_.root() / "sp/cfg/greeting.sp").wstring();
  }

  [[nodiscard]] std::string greeting_file() const { return drive_.read("sp/cfg/greeting.sp"); }

  TestDrive drive_;
  std::vector<DWORD> pauses_;
};

// One run writes in place and, right after writing its content into the
// greeting file, before it cuts or closes it, a second run rewrites the
// file in place, the first way or the second. The second must not write
// until the first has ended its write: it gives up, and the first run's
// content is the file, whole.
TEST_F(WindowsCopyInPlaceTest, ASecondWriterInPlaceNeverMixesItsWriteIntoTheFirst) {
  for (const Way& first : ways()) {
    for (const Way& second : ways()) {
      const std::string label = std::string(first.name) + ", then " + second.name;
      drive_.write("sp/cfg/greeting.sp", "old\r\n");
      Failure second_failure = Failure::none;
      WindowsCalls calls = in_place(first);
      auto writes = std::make_shared<int>(0);
      calls.write_file = [&, real = calls.write_file, writes](HANDLE handle, LPCVOID bytes,
                                                              DWORD size, LPDWORD put,
                                                              LPOVERLAPPED at) {
        const BOOL written = real(handle, bytes, size, put, at);
        if (++*writes == first.writes_before + 1) {
          WindowsCalls others = drive_.calls();
          second.force(others);
          others.sleep = [](DWORD /*pause*/) {};
          WindowsHost other(std::move(others));
          second_failure = rewrite(other, shorter);
        }
        return written;
      };
      WindowsHost host(calls);
      EXPECT_EQ(rewrite(host, longer), Failure::none) << label;
      EXPECT_EQ(second_failure, Failure::sharing_violation) << label;
      EXPECT_EQ(greeting_file(), longer) << label;
    }
  }
}

// A turn that another writer gives up within the tries is waited for; one
// it keeps ends the run with the old content.
TEST_F(WindowsCopyInPlaceTest, AnotherWritersTurnIsWaitedForAboutASecond) {
  for (const Way& way : ways()) {
    for (const std::size_t given_up_at : {1U, 4U, 5U}) {
      const std::string label =
          std::string(way.name) + ", turn given up at pause " + std::to_string(given_up_at);
      drive_.write("sp/cfg/greeting.sp", "old\r\n");
      pauses_.clear();
      HANDLE holder = CreateFileW(path().c_str(), GENERIC_WRITE, any_sharing, nullptr,
                                  OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
      ASSERT_NE(holder, INVALID_HANDLE_VALUE);
      const WindowsCalls real;
      ASSERT_TRUE(take_writing_turn(real, holder));
      WindowsHost host(in_place(way, [&] {
        if (pauses_.size() == way.pauses_before + given_up_at) end_writing_turn(real, holder);
      }));
      const bool lasts = given_up_at == 5;
      EXPECT_EQ(rewrite(host), lasts ? Failure::sharing_violation : Failure::none) << label;
      EXPECT_EQ(greeting_file(), lasts ? "old\r\n" : "new\r\n") << label;
      EXPECT_EQ(pauses_.size(), way.pauses_before + (lasts ? 4U : given_up_at)) << label;
      end_writing_turn(real, holder);
      CloseHandle(holder);
    }
  }
}

// A lock that fails, for good or for a hold, leaves the old content; one
// the file system does not have gives no turn, and the write goes on as it
// must where no run can take one. An unlock that fails loses nothing: the
// content is whole, and the close frees the turn for the next writer.
TEST_F(WindowsCopyInPlaceTest, AFailedLockOrUnlockLeavesOneWholeContent) {
  struct Case {
    const char* call;
    DWORD error;
    bool written;
  };
  const Case cases[] = {
      {"lock_file", ERROR_ACCESS_DENIED, false},   {"lock_file", ERROR_LOCK_VIOLATION, false},
      {"lock_file", ERROR_GEN_FAILURE, false},     {"lock_file", ERROR_NOT_SUPPORTED, true},
      {"lock_file", ERROR_INVALID_FUNCTION, true}, {"unlock_file", ERROR_NOT_LOCKED, true},
      {"unlock_file", ERROR_GEN_FAILURE, true},
  };
  for (const Way& way : ways()) {
    for (const Case& c : cases) {
      const std::string label =
          std::string(way.name) + ", " + c.call + " failing with " + std::to_string(c.error);
      drive_.write("sp/cfg/greeting.sp", "old\r\n");
      WindowsCalls calls = in_place(way);
      if (std::string(c.call) == "lock_file") {
        fail_every(calls.lock_file, c.error, BOOL{FALSE});
      } else {
        fail_every(calls.unlock_file, c.error, BOOL{FALSE});
      }
      {
        WindowsHost host(calls);
        const Failure failure = rewrite(host);
        EXPECT_EQ(failure == Failure::none, c.written) << label << ": " << failure_name(failure);
        EXPECT_EQ(greeting_file(), c.written ? "new\r\n" : "old\r\n") << label;
      }
      WindowsHost next(in_place(way));
      EXPECT_EQ(rewrite(next, shorter), Failure::none) << label << ": the next writer";
      EXPECT_EQ(greeting_file(), shorter) << label << ": the next writer";
    }
  }
}

}  // namespace
}  // namespace tarvolt::platform
