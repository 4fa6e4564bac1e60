#pragma once

// For the tests of a host: ways to fail or count any one call of its call
// table. The hosts tell a call's error in their own way (errno, the last
// error), so each has a thin wrapper that names its way: ErrorWay::set(code).

#include <functional>
#include <memory>
#include <type_traits>
#include <utility>

namespace tarvolt::platform::call_faults {

// Whether the failed call is made all the same, before it fails: a call
// that has done its work when it fails, as close(2) and CloseHandle have
// released the file.
enum class Made : bool { no, yes };

// Makes the nth call through `call` from now on fail: it sets `error` the
// host's way and returns `failed`.
template <class ErrorWay, class R, class... Args>
void fail_nth(std::function<R(Args...)>& call, int nth, typename ErrorWay::Code error,
              std::type_identity_t<R> failed, Made made = Made::no) {
  auto count = std::make_shared<int>(0);
  call = [real = call, count, nth, error, failed, made](Args... args) -> R {
    if (++*count != nth) return real(args...);
    if (made == Made::yes) real(args...);
    ErrorWay::set(error);
    return failed;
  };
}

// Counts the calls through `call` in `count`.
template <class R, class... Args>
void count_calls(std::function<R(Args...)>& call, std::shared_ptr<int> count) {
  call = [real = call, count = std::move(count)](Args... args) -> R {
    ++*count;
    return real(args...);
  };
}

}  // namespace tarvolt::platform::call_faults
