#include "platform/windows/windows_failure.h"

#include <filesystem>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <type_traits>
#include <vector>

#include <gtest/gtest.h>

#include "platform/testing/failure_names.h"
#include "platform/testing/windows/windows_rewrite_testing.h"
#include "platform/testing/windows/windows_test_drive.h"
#include "platform/windows/windows_host.h"

namespace tarvolt::platform {
namespace {

using windows_testing::rewrite;
using windows_testing::TestDrive;

// The lowest code of each kind of failure that the host tells apart.
std::map<Failure, DWORD> a_code_of_each_kind() {
  std::map<Failure, DWORD> codes;
  for (DWORD code = 1; code < 2000; ++code) codes.try_emplace(failure_of(code), code);
  return codes;
}

// Whether a handle still holds the file: this opening shares nothing.
bool held(const std::filesystem::path& path) {
  HANDLE handle = CreateFileW(path.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING,
                              FILE_ATTRIBUTE_NORMAL, nullptr);
  if (handle == INVALID_HANDLE_VALUE) return true;
  CloseHandle(handle);
  return false;
}

class WindowsFailureTest : public ::testing::Test {
 protected:
  // The drive's table, its pauses between tries not waited for.
  [[nodiscard]] WindowsCalls quick_calls() const {
    WindowsCalls calls = drive_.calls();
    calls.sleep = [](DWORD /*milliseconds*/) {};
    return calls;
  }

  // The old greeting file alone in its folder.
  void fresh() const {
    std::error_code ignored;
    std::filesystem::remove_all(drive_.root() / "sp", ignored);
    drive_.write("sp/cfg/greeting.sp", "old\r\n");
  }

  // The names of the calls that a rewrite of the greeting file makes.
  [[nodiscard]] std::vector<std::string> calls_of_a_rewrite() const {
    std::map<std::string, std::shared_ptr<int>> counts;
    WindowsCalls calls = quick_calls();
    calls.for_each_call([&counts](const char* name, auto& call) {
      windows_testing::count_calls(call, counts[name] = std::make_shared<int>(0));
    });
    fresh();
    WindowsHost host(std::move(calls));
    EXPECT_EQ(rewrite(host), Failure::none);
    std::vector<std::string> made;
    for (const auto& [name, count] : counts) {
      if (*count > 0) made.push_back(name);
    }
    return made;
  }

  TestDrive drive_;
};

// Whatever code whichever call of a rewrite fails with: the greeting file
// holds either its old content, when the rewrite fails, or the new one, no
// other file is left beside it, and no handle holds it once it is closed.
TEST_F(WindowsFailureTest, AnyCodeAtAnyCallOfARewriteLeavesOneWholeFileAndNoHandle) {
  const std::map<Failure, DWORD> codes = a_code_of_each_kind();
  for (const std::string& name : calls_of_a_rewrite()) {
    for (const auto& [kind, code] : codes) {
      SCOPED_TRACE(name + " failing with " + std::to_string(code) + ", " + failure_name(kind));
      fresh();
      WindowsCalls calls = quick_calls();
      calls.for_each_call(
          [&]<class R, class... Args>(const char* each, std::function<R(Args...)>& call) {
            if constexpr (!std::is_void_v<R>) {
              if (each != name) return;
              if (windows_testing::made_when_failing(name)) {
                windows_testing::fail_nth_after_the_call(call, 1, code,
                                                         windows_testing::failure_value<R>(name));
              } else {
                windows_testing::fail_nth(call, 1, code, windows_testing::failure_value<R>(name));
              }
            }
          });
      WindowsHost host(std::move(calls));
      const Failure failure = rewrite(host);
      EXPECT_EQ(drive_.read("sp/cfg/greeting.sp"), failure == Failure::none ? "new\r\n" : "old\r\n")
          << failure_name(failure);
      std::set<std::string> beside = drive_.names_in("sp/cfg");
      beside.erase("greeting.sp");
      // A copy of the old content that the host may not delete stays.
      if (name == "delete_file" && beside.size() == 1 &&
          drive_.read("sp/cfg/" + *beside.begin()) == "old\r\n") {
        beside.clear();
      }
      EXPECT_EQ(beside, std::set<std::string>{});
      EXPECT_FALSE(held(drive_.root() / "sp/cfg/greeting.sp"));
    }
  }
}

// Each kind has a code, so that the host can report every failure the
// program tells apart.
TEST(WindowsFailure, EveryKindOfFailureHasACode) {
  const std::map<Failure, DWORD> codes = a_code_of_each_kind();
  for (int kind = static_cast<int>(Failure::not_found); kind <= static_cast<int>(Failure::other);
       ++kind) {
    EXPECT_TRUE(codes.contains(static_cast<Failure>(kind)))
        << failure_name(static_cast<Failure>(kind));
  }
}

// The old system's own codes for the failures whose error numbers are
// documented, and the extended ones it names for sharing, locks and a
// directory that takes no further entry.
TEST(WindowsFailure, TheDocumentedCodesSortAsDocumented) {
  struct Case {
    DWORD error;
    Failure failure;
  };
  const Case cases[] = {
      {ERROR_FILE_NOT_FOUND, Failure::not_found},
      {ERROR_PATH_NOT_FOUND, Failure::path_not_found},
      {ERROR_TOO_MANY_OPEN_FILES, Failure::too_many_files},
      {ERROR_ACCESS_DENIED, Failure::access_denied},
      {ERROR_INVALID_HANDLE, Failure::other},  // a bad handle is the program's, not the host's
      {ERROR_NOT_ENOUGH_MEMORY, Failure::out_of_memory},
      {ERROR_WRITE_PROTECT, Failure::write_protected},
      {ERROR_NOT_READY, Failure::not_ready},
      {ERROR_SHARING_VIOLATION, Failure::sharing_violation},
      {ERROR_LOCK_VIOLATION, Failure::sharing_violation},
      {ERROR_DISK_FULL, Failure::disk_full},
      {ERROR_CANNOT_MAKE, Failure::directory_full},
  };
  for (const Case& c : cases) EXPECT_EQ(failure_of(c.error), c.failure) << c.error;
}

TEST(WindowsFailure, AFullDiskWhileMakingAnEntryIsAFullDirectory) {
  EXPECT_EQ(creation_failure_of(ERROR_DISK_FULL), Failure::directory_full);
  EXPECT_EQ(creation_failure_of(ERROR_CANNOT_MAKE), Failure::directory_full);
  EXPECT_EQ(creation_failure_of(ERROR_ACCESS_DENIED), Failure::access_denied);
}

}  // namespace
}  // namespace tarvolt::platform
