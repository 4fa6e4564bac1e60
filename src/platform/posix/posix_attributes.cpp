#include "platform/posix/posix_attributes.h"

#include <cerrno>
#include <new>
#include <string_view>
#include <vector>

#include "platform/posix/posix_failure.h"

namespace tarvolt::platform {

namespace {

// The inode flags that say how a file is kept rather than what may be done
// to it: immutable and append-only files refuse the opening for writing.
constexpr int carried_flags = FS_NODUMP_FL | FS_NOATIME_FL | FS_SYNC_FL | FS_COMPR_FL |
                              FS_NOCOMP_FL | FS_NOCOW_FL | FS_NOTAIL_FL;

// The errors that mean this process or this file system cannot do it: the
// file is then written in place, not refused.
bool cannot(int error) {
  return error == EPERM || error == EACCES || error == ENOTSUP || error == ENOTTY ||
         error == EINVAL || error == ENOSYS;
}

Outcome<bool> step_failed(int error) {
  if (cannot(error)) return {false};
  return {false, failure_of(error)};
}

// Reads a list or a value whose size may change between asking and reading.
template <class Read>
Outcome<std::vector<char>> read_sized(Read read) {
  for (;;) {
    const ssize_t size = read(nullptr, 0);
    if (size < 0) return {{}, failure_of(errno)};
    std::vector<char> bytes(static_cast<std::size_t>(size));
    const ssize_t got = read(bytes.data(), bytes.size());
    if (got >= 0) {
      bytes.resize(static_cast<std::size_t>(got));
      return {std::move(bytes)};
    }
    if (errno != ERANGE) return {{}, failure_of(errno)};
  }
}

struct Attributes {
  std::vector<char> names;  // each ended by a zero byte
  bool supported = true;
};

Outcome<Attributes> names_of(const PosixCalls& calls, int file) {
  Outcome<std::vector<char>> names = read_sized(
      [&](char* buffer, std::size_t size) { return calls.flistxattr(file, buffer, size); });
  if (names.ok()) return {{std::move(names.value)}};
  if (cannot(last_failure())) return {{{}, false}};
  return {{}, names.failure};
}

template <class Each>
void each_name(const std::vector<char>& names, Each each) {
  for (std::size_t at = 0; at < names.size();) {
    const std::string_view name(names.data() + at);
    each(name);
    at += name.size() + 1;
  }
}

bool has_name(const std::vector<char>& names, std::string_view wanted) {
  bool found = false;
  each_name(names, [&](std::string_view name) { found = found || name == wanted; });
  return found;
}

Outcome<std::vector<char>> value_of(const PosixCalls& calls, int file, const char* name) {
  return read_sized(
      [&](char* buffer, std::size_t size) { return calls.fgetxattr(file, name, buffer, size); });
}

// One attribute of `old` onto `fresh`, unless it has it already.
Outcome<bool> carry_one(const PosixCalls& calls, int old, int fresh, const char* name) {
  const Outcome<std::vector<char>> value = value_of(calls, old, name);
  if (!value.ok()) {
    if (last_failure() == ENODATA) return {true};  // gone meanwhile
    return step_failed(last_failure());
  }
  const Outcome<std::vector<char>> has = value_of(calls, fresh, name);
  if (has.ok() && has.value == value.value) return {true};
  if (calls.fsetxattr(fresh, name, value.value.data(), value.value.size(), 0) != 0) {
    return step_failed(errno);
  }
  return {true};
}

Outcome<bool> carry_extended(const PosixCalls& calls, int old, int fresh) {
  const Outcome<Attributes> had = names_of(calls, old);
  if (!had.ok()) return {false, had.failure};
  const Outcome<Attributes> got = names_of(calls, fresh);
  if (!got.ok()) return {false, got.failure};
  if (!had.value.supported || !got.value.supported) {
    return {had.value.names.empty() || !had.value.supported};
  }
  Outcome<bool> carried{true};
  each_name(got.value.names, [&](std::string_view name) {
    if (!carried.ok() || !carried.value || has_name(had.value.names, name)) return;
    if (calls.fremovexattr(fresh, name.data()) != 0 && errno != ENODATA) {
      carried = step_failed(errno);
    }
  });
  each_name(had.value.names, [&](std::string_view name) {
    if (carried.ok() && carried.value) carried = carry_one(calls, old, fresh, name.data());
  });
  return carried;
}

Outcome<bool> carry_flags(const PosixCalls& calls, int old, int fresh) {
  int flags = 0;
  if (calls.get_inode_flags(old, &flags) != 0) {
    if (cannot(errno)) return {true};  // a file system without them
    return {false, failure_of(errno)};
  }
  const int carried = flags & carried_flags;
  int has = 0;
  if (calls.get_inode_flags(fresh, &has) != 0) {
    if (carried == 0 && cannot(errno)) return {true};
    return step_failed(errno);
  }
  const int wanted = (has & ~carried_flags) | carried;
  if (wanted != has && calls.set_inode_flags(fresh, &wanted) != 0) return step_failed(errno);
  return {true};
}

}  // namespace

Outcome<bool> carry_attributes(const PosixCalls& calls, int old, int fresh) {
  try {
    const Outcome<bool> extended = carry_extended(calls, old, fresh);
    if (!extended.ok() || !extended.value) return extended;
  } catch (const std::bad_alloc&) {
    return {false, Failure::out_of_memory};
  }
  return carry_flags(calls, old, fresh);
}

}  // namespace tarvolt::platform
