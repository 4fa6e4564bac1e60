#pragma once

// For the tests of the Windows host: a directory that stands for drive C:,
// and a way to fail any one Win32 call of the host's call table.

#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <type_traits>

#include "platform/testing/call_faults.h"
#include "platform/testing/test_drive.h"
#include "platform/windows/windows_calls.h"

namespace tarvolt::platform::windows_testing {

// A failed Win32 call tells its error by SetLastError.
struct LastError {
  using Code = DWORD;
  static void set(DWORD error) { SetLastError(error); }
};

// Makes the nth call through `call` from now on fail: it sets `error` as
// the last error and returns `failed`, without reaching the real call.
template <class R, class... Args>
void fail_nth(std::function<R(Args...)>& call, int nth, DWORD error,
              std::type_identity_t<R> failed) {
  call_faults::fail_nth<LastError>(call, nth, error, failed);
}

// The same for a call that has done its work all the same when it fails, as
// CloseHandle has released the handle: the real call is made first.
template <class R, class... Args>
void fail_nth_after_the_call(std::function<R(Args...)>& call, int nth, DWORD error,
                             std::type_identity_t<R> failed) {
  call_faults::fail_nth<LastError>(call, nth, error, failed, call_faults::Made::yes);
}

using call_faults::count_calls;

// What a failed call of the table gives back, by what it returns; the calls
// whose failure is another value are named here. A call of a new kind of
// result does not compile until it is added.
template <class R>
R failure_value(std::string_view name) {
  if constexpr (std::is_same_v<R, HANDLE>) {
    return INVALID_HANDLE_VALUE;
  } else if constexpr (std::is_same_v<R, NTSTATUS>) {
    return static_cast<NTSTATUS>(0xC0000001UL);  // STATUS_UNSUCCESSFUL
  } else if constexpr (std::is_same_v<R, DWORD>) {
    return name == "get_file_attributes" ? INVALID_FILE_ATTRIBUTES : DWORD{0};
  } else {
    static_assert(std::is_same_v<R, BOOL> || std::is_same_v<R, UINT>, "a new kind of result");
    return R{0};
  }
}

// Whether the call has done its work when it fails: CloseHandle and
// FindClose have released what they close.
inline bool made_when_failing(std::string_view name) {
  return name == "close_handle" || name == "find_close";
}

// What a Win32 call that fills a buffer with text does with `text`: copies
// it with its closing zero when it fits, else gives the size it needs.
inline DWORD give_text(std::wstring_view text, LPWSTR buffer, DWORD size) {
  if (size <= text.size()) return static_cast<DWORD>(text.size() + 1);
  text.copy(buffer, text.size());
  buffer[text.size()] = L'\0';
  return static_cast<DWORD>(text.size());
}

class TestDrive : public TestDriveFolder {
 public:
  // A call table whose drive C: is this directory; no other drive variable
  // is set, whatever the environment of the test holds.
  [[nodiscard]] WindowsCalls calls() const {
    WindowsCalls calls;
    calls.get_environment_variable = [root = root().wstring()](LPCWSTR name, LPWSTR buffer,
                                                               DWORD size) -> DWORD {
      if (std::wstring_view(name) != L"TARVOLT_DRIVE_C") {
        SetLastError(ERROR_ENVVAR_NOT_FOUND);
        return 0;
      }
      return give_text(root, buffer, size);
    };
    return calls;
  }
};

}  // namespace tarvolt::platform::windows_testing
