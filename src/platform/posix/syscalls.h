#pragma once

#include <dirent.h>
#include <fcntl.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstddef>
#include <functional>

namespace tarvolt::platform {

// The host calls behind the file part of PosixHost. A default-made table holds
// the real calls; a test replaces any of them to fail it with any errno (set
// errno and return the call's failure value). The program itself only ever
// makes the default table: no variable or option can change it.
struct Syscalls {
  std::function<int(const char*, int, mode_t)> open = [](const char* path, int flags, mode_t mode) {
    return ::open(path, flags, mode);  // NOLINT(cppcoreguidelines-pro-type-vararg)
  };
  std::function<ssize_t(int, void*, std::size_t)> read = ::read;
  std::function<ssize_t(int, const void*, std::size_t)> write = ::write;
  std::function<off_t(int, off_t, int)> lseek = ::lseek;
  std::function<int(int, off_t)> ftruncate = ::ftruncate;
  std::function<int(int)> fsync = ::fsync;
  std::function<int(int)> close = ::close;
  std::function<int(int, struct stat*)> fstat = ::fstat;
  std::function<int(const char*, struct stat*)> lstat = ::lstat;
  std::function<int(int, off_t, off_t, int)> fadvise = ::posix_fadvise;
  std::function<int(int, uid_t, gid_t)> fchown = ::fchown;
  std::function<int(int, mode_t)> fchmod = ::fchmod;
  std::function<int(const char*, const char*)> link = ::link;
  std::function<int(const char*, const char*)> rename = ::rename;
  std::function<int(const char*)> unlink = ::unlink;
  std::function<DIR*(const char*)> opendir = ::opendir;
  std::function<dirent*(DIR*)> readdir = ::readdir;
  std::function<int(DIR*)> closedir = ::closedir;
  std::function<ssize_t(void*, std::size_t, unsigned)> getrandom = ::getrandom;
};

}  // namespace tarvolt::platform
