#pragma once

// For the tests of the POSIX host: a directory that stands for drive C:,
// and a way to fail any one system call of the host's call table.

#include <cerrno>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <type_traits>

#include "platform/posix/posix_calls.h"
#include "platform/testing/call_faults.h"
#include "platform/testing/test_drive.h"

namespace tarvolt::platform::posix_testing {

// A failed system call tells its error in errno.
struct Errno {
  using Code = int;
  static void set(int error) { errno = error; }
};

// What a failed call of the table gives back: 0 from isatty(3), -1 or a
// null pointer from the others.
template <class R>
R failure_value(std::string_view name = "") {
  if constexpr (std::is_pointer_v<R>) {
    return nullptr;
  } else {
    return name == "isatty" ? R{0} : static_cast<R>(-1);
  }
}

// Whether the call has done its work when it fails: close(2) and
// closedir(3) have released what they close.
inline bool made_when_failing(std::string_view name) {
  return name == "close" || name == "closedir";
}

// Makes the nth call through `call` from now on fail: it sets errno to
// `error` and returns `failed`, without reaching the real call.
template <class R, class... Args>
void fail_nth(std::function<R(Args...)>& call, int nth, int error,
              std::type_identity_t<R> failed = failure_value<R>()) {
  call_faults::fail_nth<Errno>(call, nth, error, failed);
}

// The same for a call that has done its work all the same when it fails, as
// close(2) has released the descriptor: the real call is made first.
template <class R, class... Args>
void fail_nth_after_the_call(std::function<R(Args...)>& call, int nth, int error,
                             std::type_identity_t<R> failed = failure_value<R>()) {
  call_faults::fail_nth<Errno>(call, nth, error, failed, call_faults::Made::yes);
}

using call_faults::count_calls;

// Makes each openat(2) for which `hit(path, flags)` holds fail with `error`.
template <class Hit>
void fail_openat_where(PosixCalls& calls, int error, Hit hit) {
  calls.openat = [real = calls.openat, error, hit](int directory, const char* path, int flags,
                                                   mode_t mode) {
    if (!hit(path, flags)) return real(directory, path, flags, mode);
    errno = error;
    return -1;
  };
}

// Makes the nth fstatat(2) of a name for which `hit(name)` holds fail with
// `error`; the calls on other names go through.
template <class Hit>
void fail_nth_fstatat_of(PosixCalls& calls, int nth, int error, Hit hit) {
  auto count = std::make_shared<int>(0);
  calls.fstatat = [real = calls.fstatat, count, nth, error, hit](int directory, const char* name,
                                                                 struct stat* status, int flags) {
    if (!hit(std::string_view(name)) || ++*count != nth) {
      return real(directory, name, status, flags);
    }
    errno = error;
    return -1;
  };
}

// Makes the close(2) of the new file a rewrite makes (unnamed or hidden)
// fail with `error`, once the descriptor is released.
inline void fail_close_of_new_file(PosixCalls& calls, int error) {
  auto fresh = std::make_shared<int>(-1);
  calls.openat = [real = calls.openat, fresh](int directory, const char* path, int flags,
                                              mode_t mode) {
    const int descriptor = real(directory, path, flags, mode);
    if ((flags & O_TMPFILE) == O_TMPFILE || (flags & O_EXCL) != 0) *fresh = descriptor;
    return descriptor;
  };
  calls.close = [real = calls.close, fresh, error](int descriptor) {
    const int closed = real(descriptor);
    if (descriptor != *fresh) return closed;
    *fresh = -1;
    errno = error;
    return -1;
  };
}

class TestDrive : public TestDriveFolder {
 public:
  // A call table whose drive C: is this directory; no other variable is
  // set, whatever the environment of the test holds.
  [[nodiscard]] PosixCalls calls() const {
    PosixCalls calls;
    calls.getenv = [root = std::make_shared<std::string>(root().string())](const char* name) {
      return std::strcmp(name, "TARVOLT_DRIVE_C") == 0 ? root->data() : nullptr;
    };
    return calls;
  }
};

}  // namespace tarvolt::platform::posix_testing
