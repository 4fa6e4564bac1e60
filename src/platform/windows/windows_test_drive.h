#pragma once

// For the tests of the Windows host: a directory that stands for drive C:,
// and a way to fail any one Win32 call of the host's call table.

#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <random>
#include <set>
#include <sstream>
#include <string>
#include <string_view>

#include "platform/windows/win32_calls.h"

namespace tarvolt::platform::windows_testing {

namespace fs = std::filesystem;

// What a Win32 call that fills a buffer with text does with `text`: copies
// it with its closing zero when it fits, else gives the size it needs.
inline DWORD give_text(std::wstring_view text, LPWSTR buffer, DWORD size) {
  if (size <= text.size()) return static_cast<DWORD>(text.size() + 1);
  text.copy(buffer, text.size());
  buffer[text.size()] = L'\0';
  return static_cast<DWORD>(text.size());
}

class TestDrive {
 public:
  TestDrive() {
    std::random_device random;
    root_ = fs::temp_directory_path() / ("tarvolt-test-" + std::to_string(random()));
    fs::create_directories(root_);
  }
  ~TestDrive() {
    std::error_code ignored;
    fs::remove_all(root_, ignored);
  }
  TestDrive(const TestDrive&) = delete;
  TestDrive& operator=(const TestDrive&) = delete;

  [[nodiscard]] const fs::path& root() const { return root_; }

  void write(const std::string& relative, std::string_view bytes) const {
    const fs::path path = root_ / relative;
    fs::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << bytes;
  }
  [[nodiscard]] std::string read(const std::string& relative) const {
    std::ifstream file(root_ / relative, std::ios::binary);
    std::stringstream bytes;
    bytes << file.rdbuf();
    return bytes.str();
  }
  [[nodiscard]] std::set<std::string> names_in(const std::string& relative) const {
    std::set<std::string> names;
    for (const auto& entry : fs::directory_iterator(root_ / relative)) {
      names.insert(entry.path().filename().string());
    }
    return names;
  }

  // A call table whose drive C: is this directory; no other drive variable
  // is set, whatever the environment of the test holds.
  [[nodiscard]] Win32Calls calls() const {
    Win32Calls calls;
    calls.get_environment_variable = [root = root_.wstring()](LPCWSTR name, LPWSTR buffer,
                                                              DWORD size) -> DWORD {
      if (std::wstring_view(name) != L"TARVOLT_DRIVE_C") {
        SetLastError(ERROR_ENVVAR_NOT_FOUND);
        return 0;
      }
      return give_text(root, buffer, size);
    };
    return calls;
  }

 private:
  fs::path root_;
};

// Makes the nth call through `call` from now on fail: it sets `error` as
// the last error and returns `failed`, without reaching the real call.
template <class R, class... Args>
void fail_nth(std::function<R(Args...)>& call, int nth, DWORD error, R failed) {
  auto real = call;
  auto count = std::make_shared<int>(0);
  call = [real, count, nth, error, failed](Args... args) -> R {
    if (++*count != nth) return real(args...);
    SetLastError(error);
    return failed;
  };
}

// The same for a call that has done its work all the same when it fails, as
// CloseHandle has released the handle: the real call is made first.
template <class R, class... Args>
void fail_nth_after_the_call(std::function<R(Args...)>& call, int nth, DWORD error, R failed) {
  auto real = call;
  auto count = std::make_shared<int>(0);
  call = [real, count, nth, error, failed](Args... args) -> R {
    const R result = real(args...);
    if (++*count != nth) return result;
    SetLastError(error);
    return failed;
  };
}

// Counts the calls through `call` in `count`.
template <class R, class... Args>
void count_calls(std::function<R(Args...)>& call, std::shared_ptr<int> count) {
  auto real = call;
  call = [real, count](Args... args) -> R {
    ++*count;
    return real(args...);
  };
}

}  // namespace tarvolt::platform::windows_testing
