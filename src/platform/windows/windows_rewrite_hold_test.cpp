// Closing the console, logging off or shutting down while the greeting file
// is being rewritten waits for the rewrite to end.
#include <filesystem>
#include <thread>

#include <gtest/gtest.h>

#include "platform/testing/windows/windows_rewrite_testing.h"
#include "platform/testing/windows/windows_test_drive.h"
#include "platform/windows/windows_host.h"
#include "platform/windows/windows_rewrite_hold.h"

namespace tarvolt::platform {
namespace {

using windows_testing::greeting;
using windows_testing::TestDrive;

// From the open for writing of a file on a disk to its close or discard,
// whether it is replaced or written in place.
TEST(RewriteHold, ACloseEventWaitsWhileAFileOnADiskIsRewritten) {
  struct Case {
    const char* what;
    bool second_link;
    bool commit;
  };
  const Case cases[] = {
      {"replaced, then closed", false, true},
      {"replaced, then discarded", false, false},
      {"written in place, then closed", true, true},
  };
  for (const Case& c : cases) {
    TestDrive drive;
    drive.write("sp/cfg/greeting.sp", "old\r\n");
    if (c.second_link) {
      std::filesystem::create_hard_link(drive.root() / "sp/cfg/greeting.sp",
                                        drive.root() / "sp/cfg/other.sp");
    }
    ASSERT_TRUE(wait_for_rewrites(0)) << c.what;
    WindowsHost host(drive.calls());
    const Outcome<FileHandle> opened = host.open_write(greeting);
    ASSERT_TRUE(opened.ok()) << c.what;
    EXPECT_FALSE(wait_for_rewrites(0)) << c.what;
    host.write(opened.value, "new\r\n");
    if (c.commit) {
      EXPECT_EQ(host.close(opened.value), Failure::none) << c.what;
    } else {
      host.discard(opened.value);
    }
    EXPECT_TRUE(wait_for_rewrites(0)) << c.what;
  }
}

// The event comes on a thread of the system's: it goes on once the run's
// own thread has closed the file.
TEST(RewriteHold, AWaitingCloseEventGoesOnWhenTheRewriteEnds) {
  TestDrive drive;
  drive.write("sp/cfg/greeting.sp", "old\r\n");
  WindowsHost host(drive.calls());
  const Outcome<FileHandle> opened = host.open_write(greeting);
  ASSERT_TRUE(opened.ok());
  bool ended = false;
  std::thread event([&ended] { ended = wait_for_rewrites(60'000); });
  host.write(opened.value, "new\r\n");
  EXPECT_EQ(host.close(opened.value), Failure::none);
  event.join();
  EXPECT_TRUE(ended);
  EXPECT_EQ(drive.read("sp/cfg/greeting.sp"), "new\r\n");
}

TEST(RewriteHold, AHostThatGoesWithAWriterOpenEndsItsHold) {
  TestDrive drive;
  drive.write("sp/cfg/greeting.sp", "old\r\n");
  {
    WindowsHost host(drive.calls());
    ASSERT_TRUE(host.open_write(greeting).ok());
    EXPECT_FALSE(wait_for_rewrites(0));
  }
  EXPECT_TRUE(wait_for_rewrites(0));
  EXPECT_EQ(drive.read("sp/cfg/greeting.sp"), "old\r\n");
}

}  // namespace
}  // namespace tarvolt::platform
