#pragma once

// For the tests of the Windows host's rewrite: the rewrite as a channel
// makes it, and calls that fail for good or by a rule of the test.

#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <utility>

#include "platform/windows/windows_host.h"

namespace tarvolt::platform::windows_testing {

constexpr const char* greeting = R"(C:\SP\CFG\GREETING.SP)";

// Rewrites the greeting file as a channel does; the first failure met.
// `before_close` runs just before the close, which commits.
inline Failure rewrite(WindowsHost& host, std::string_view bytes = "new\r\n",
                       const std::function<void()>& before_close = {}) {
  const Outcome<FileHandle> opened = host.open_write(greeting);
  if (!opened.ok()) return opened.failure;
  Failure failure = host.cut(opened.value);
  if (failure == Failure::none) failure = host.write(opened.value, bytes).failure;
  if (before_close) before_close();
  const Failure closed = host.close(opened.value);
  return failure != Failure::none ? failure : closed;
}

// Makes every call through `call` for which `fails` holds fail with `error`
// and `failed`, without reaching the real call.
template <class R, class... Args, class Rule>
void fail_when(std::function<R(Args...)>& call, Rule fails, DWORD error, R failed) {
  call = [real = call, fails, error, failed](Args... args) -> R {
    if (!fails(args...)) return real(args...);
    SetLastError(error);
    return failed;
  };
}

template <class R, class... Args>
void fail_every(std::function<R(Args...)>& call, DWORD error, R failed) {
  fail_when(
      call, [](Args...) { return true; }, error, failed);
}

// Whether a SetFileInformationByHandle of `kind` renames the file.
inline bool renames(FILE_INFO_BY_HANDLE_CLASS kind) {
  return kind == FileRenameInfo || kind == file_rename_info_ex;
}

// Makes each rename through a handle for which `fails` holds (given the
// count of renames so far, from 1) fail with `error`.
template <class Rule>
void fail_renames(WindowsCalls& calls, Rule fails, DWORD error) {
  auto count = std::make_shared<int>(0);
  fail_when(
      calls.set_file_information_by_handle,
      [count, fails](HANDLE, FILE_INFO_BY_HANDLE_CLASS kind, LPVOID, DWORD) {
        return renames(kind) && fails(++*count);
      },
      error, BOOL{FALSE});
}

inline void fail_every_rename(WindowsCalls& calls, DWORD error) {
  fail_renames(
      calls, [](int) { return true; }, error);
}

// The last name of a path, in lower case, as Windows compares names.
inline std::wstring last_name(LPCWSTR path) {
  std::wstring name(path);
  name.erase(0, name.rfind(L'\\') + 1);
  for (wchar_t& c : name) {
    if (c >= L'A' && c <= L'Z') c = static_cast<wchar_t>(c - L'A' + L'a');
  }
  return name;
}

}  // namespace tarvolt::platform::windows_testing
