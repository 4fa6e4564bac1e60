/*
 * Checks how Win32 error codes sort into the host's kinds of failure. A table runs through the
 * general mapping, failure_of_win32; a second test covers creation_failure_of_win32, which reads a
 * full disk differently.
 */
#include "platform/windows/win32_failure.h"

#include <gtest/gtest.h>

namespace tarvolt::platform {
namespace {

// The old system's own codes, 2 to 31, and the newer ones a host call gives
// for the same conditions.
TEST(Win32Failure, CodesSortIntoTheKindsOfFailure) {
  struct Case {
    DWORD error;
    Failure failure;
  };
  // Several codes may share one kind, as 15 and 20 both give no_such_unit. ERROR_FILE_EXISTS is
  // expected as other, so a caller can't tell it by its kind.
  const Case cases[] = {
      {2, Failure::not_found},
      {3, Failure::path_not_found},
      {4, Failure::too_many_files},
      {5, Failure::access_denied},
      {6, Failure::other},  // a bad handle is the program's, not the host's
      {8, Failure::out_of_memory},
      {14, Failure::out_of_memory},
      {15, Failure::no_such_unit},
      {19, Failure::write_protected},
      {20, Failure::no_such_unit},
      {21, Failure::not_ready},
      {23, Failure::device_fault},
      {26, Failure::unknown_medium},
      {28, Failure::out_of_paper},
      {29, Failure::write_fault},
      {30, Failure::device_fault},
      {31, Failure::device_fault},
      {ERROR_SHARING_VIOLATION, Failure::sharing_violation},
      {ERROR_LOCK_VIOLATION, Failure::sharing_violation},
      {ERROR_DISK_FULL, Failure::disk_full},
      {ERROR_CANNOT_MAKE, Failure::directory_full},
      {ERROR_INVALID_NAME, Failure::path_not_found},
      {ERROR_SEM_TIMEOUT, Failure::device_timeout},
      {ERROR_FILE_EXISTS, Failure::other},
  };
  for (const Case& c : cases) {
    // The code is printed on a mismatch, since all rows share this one line.
    EXPECT_EQ(failure_of_win32(c.error), c.failure) << c.error;
  }
}

// ERROR_DISK_FULL is the code on which the two mappings differ: disk_full in the table above,
// directory_full here. The other two codes must come out the same from both.
TEST(Win32Failure, AFullDiskWhileMakingAnEntryIsAFullDirectory) {
  EXPECT_EQ(creation_failure_of_win32(ERROR_DISK_FULL), Failure::directory_full);
  EXPECT_EQ(creation_failure_of_win32(ERROR_CANNOT_MAKE), Failure::directory_full);
  EXPECT_EQ(creation_failure_of_win32(ERROR_ACCESS_DENIED), Failure::access_denied);
}

}  // namespace
}  // namespace tarvolt::platform
