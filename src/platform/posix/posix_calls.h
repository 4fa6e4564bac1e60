#pragma once

#include <dirent.h>
#include <fcntl.h>
#include <linux/fs.h>
#include <pwd.h>
#include <sys/ioctl.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <termios.h>
#include <unistd.h>

#include <csignal>
#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <functional>
#include <system_error>
#include <thread>

namespace tarvolt::platform {

// The system calls behind PosixHost. A default-made table holds the real
// calls; a test replaces any of them to fail it with any errno (set errno and
// return the call's failure value). The program itself only ever makes the
// default table: no variable or option can change it. Only _Exit, which
// cannot fail and does not return, is made directly, as its Windows twin is;
// sigemptyset and sigaddset only fill in a set and reach no system.
struct PosixCalls {
  // Drives and paths.
  std::function<char*(const char*)> getenv = [](const char* name) {
    return std::getenv(name);  // NOLINT(concurrency-mt-unsafe): one thread
  };
  std::function<char*(char*, std::size_t)> getcwd = ::getcwd;
  std::function<char*(const char*, char*)> realpath = ::realpath;
  std::function<int(const char*, struct stat*)> stat = ::stat;
  std::function<DIR*(const char*)> opendir = ::opendir;
  std::function<DIR*(int)> fdopendir = ::fdopendir;
  std::function<dirent*(DIR*)> readdir = ::readdir;
  std::function<int(DIR*)> closedir = ::closedir;
  std::function<ssize_t(int, const char*, char*, std::size_t)> readlinkat = ::readlinkat;
  std::function<uid_t()> geteuid = ::geteuid;
  // The name of a user, for the operator; a null pointer when it has none.
  std::function<const char*(uid_t)> user_name = [](uid_t user) -> const char* {
    const passwd* entry = ::getpwuid(user);  // NOLINT(concurrency-mt-unsafe): one thread
    return entry != nullptr ? entry->pw_name : nullptr;
  };

  // Files.
  std::function<int(const char*, int, mode_t)> open = [](const char* path, int flags, mode_t mode) {
    return ::open(path, flags, mode);  // NOLINT(cppcoreguidelines-pro-type-vararg)
  };
  std::function<int(int, const char*, int, mode_t)> openat = [](int directory, const char* path,
                                                                int flags, mode_t mode) {
    return ::openat(directory, path, flags, mode);  // NOLINT(cppcoreguidelines-pro-type-vararg)
  };
  std::function<ssize_t(int, void*, std::size_t)> read = ::read;
  std::function<ssize_t(int, void*, std::size_t, off_t)> pread = ::pread;
  std::function<ssize_t(int, const void*, std::size_t)> write = ::write;
  std::function<off_t(int, off_t, int)> lseek = ::lseek;
  std::function<int(int, off_t)> ftruncate = ::ftruncate;
  std::function<int(int)> fsync = ::fsync;
  std::function<int(int)> close = ::close;
  std::function<int(int, struct stat*)> fstat = ::fstat;
  std::function<int(int, const char*, struct stat*, int)> fstatat = ::fstatat;
  std::function<int(int, off_t, off_t, int)> fadvise = ::posix_fadvise;
  std::function<int(int, uid_t, gid_t)> fchown = ::fchown;
  std::function<int(int, mode_t)> fchmod = ::fchmod;
  std::function<int(int, const char*, int, const char*, int)> linkat = ::linkat;
  std::function<ssize_t(int, char*, std::size_t)> flistxattr = ::flistxattr;
  std::function<ssize_t(int, const char*, void*, std::size_t)> fgetxattr = ::fgetxattr;
  std::function<int(int, const char*, const void*, std::size_t, int)> fsetxattr = ::fsetxattr;
  std::function<int(int, const char*)> fremovexattr = ::fremovexattr;
  // ioctl(FS_IOC_GETFLAGS) and ioctl(FS_IOC_SETFLAGS): a file's inode flags.
  std::function<int(int, int*)> get_inode_flags = [](int descriptor, int* flags) {
    return ::ioctl(descriptor, FS_IOC_GETFLAGS,
                   flags);  // NOLINT(cppcoreguidelines-pro-type-vararg)
  };
  std::function<int(int, const int*)> set_inode_flags = [](int descriptor, const int* flags) {
    return ::ioctl(descriptor, FS_IOC_SETFLAGS,
                   flags);  // NOLINT(cppcoreguidelines-pro-type-vararg)
  };
  std::function<int(int, const char*, int, const char*, unsigned)> renameat2 = ::renameat2;
  std::function<int(int, const char*, int, const char*)> renameat = ::renameat;
  std::function<int(int, const char*, int)> unlinkat = ::unlinkat;
  std::function<ssize_t(void*, std::size_t, unsigned)> getrandom = ::getrandom;
  std::function<int(int, const sigset_t*, sigset_t*)> sigprocmask = ::sigprocmask;
  std::function<std::time_t()> now = [] { return std::time(nullptr); };
  // The system's words for an errno; a null pointer when it has none.
  std::function<char*(int)> strerror = [](int error) {
    return std::strerror(error);  // NOLINT(concurrency-mt-unsafe): asked on one thread
  };

  // Console, keyboard and process. Standard output is written and the key
  // read through `write` and `read` above.
  std::function<int(int)> isatty = ::isatty;
  // ioctl(TIOCGWINSZ), the one request the host makes.
  std::function<int(int, winsize*)> get_window_size = [](int descriptor, winsize* size) {
    return ::ioctl(descriptor, TIOCGWINSZ, size);  // NOLINT(cppcoreguidelines-pro-type-vararg)
  };
  std::function<int(int, termios*)> tcgetattr = ::tcgetattr;
  std::function<int(int, int, const termios*)> tcsetattr = ::tcsetattr;
  std::function<int(int, int)> tcflush = ::tcflush;
  std::function<int(int, const struct sigaction*, struct sigaction*)> sigaction = ::sigaction;
  // Also so that a test need not wait.
  std::function<int(const timespec*, timespec*)> nanosleep = ::nanosleep;
  // A thread that runs `work`, as std::thread starts it; its failure an
  // errno, as pthread_create(3) tells it.
  std::function<int(std::thread*, std::function<void()>*)> start_thread =
      [](std::thread* thread, std::function<void()>* work) {
        try {
          *thread = std::thread(std::move(*work));
          return 0;
        } catch (const std::system_error& error) {
          errno = error.code().value();
          return -1;
        }
      };

  // Hands each call of the table to `visit` with its name, so that a test
  // can wrap or fail every one of them without listing them. A new entry
  // goes here too.
  template <class Visit>
  void for_each_call(Visit&& visit) {
    visit("getenv", getenv);
    visit("getcwd", getcwd);
    visit("realpath", realpath);
    visit("stat", stat);
    visit("opendir", opendir);
    visit("fdopendir", fdopendir);
    visit("readdir", readdir);
    visit("closedir", closedir);
    visit("readlinkat", readlinkat);
    visit("geteuid", geteuid);
    visit("user_name", user_name);
    visit("open", open);
    visit("openat", openat);
    visit("read", read);
    visit("pread", pread);
    visit("write", write);
    visit("lseek", lseek);
    visit("ftruncate", ftruncate);
    visit("fsync", fsync);
    visit("close", close);
    visit("fstat", fstat);
    visit("fstatat", fstatat);
    visit("fadvise", fadvise);
    visit("fchown", fchown);
    visit("fchmod", fchmod);
    visit("linkat", linkat);
    visit("flistxattr", flistxattr);
    visit("fgetxattr", fgetxattr);
    visit("fsetxattr", fsetxattr);
    visit("fremovexattr", fremovexattr);
    visit("get_inode_flags", get_inode_flags);
    visit("set_inode_flags", set_inode_flags);
    visit("renameat2", renameat2);
    visit("renameat", renameat);
    visit("unlinkat", unlinkat);
    visit("getrandom", getrandom);
    visit("sigprocmask", sigprocmask);
    visit("now", now);
    visit("strerror", strerror);
    visit("isatty", isatty);
    visit("get_window_size", get_window_size);
    visit("tcgetattr", tcgetattr);
    visit("tcsetattr", tcsetattr);
    visit("tcflush", tcflush);
    visit("sigaction", sigaction);
    visit("nanosleep", nanosleep);
    visit("start_thread", start_thread);
  }
};

}  // namespace tarvolt::platform
