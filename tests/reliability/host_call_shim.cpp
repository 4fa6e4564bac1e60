// A preload library for the reliability tests of the release program. It goes
// in front of libfiu's POSIX wrappers and names each file call the program
// makes ("write temporary", "openat directory:cfg"), so that a test can
//   TARVOLT_SHIM_LOG=path        log every such call, one line each;
//   TARVOLT_SHIM_FAIL="call kind nth errno"
//                                fail the nth call of that name on that kind
//                                of file with that errno: through libfiu
//                                (fiu_enable_external) where it has a wrapper
//                                for the call, by the shim itself where it has
//                                none (the *at calls, realpath, fstat, ...);
//   TARVOLT_SHIM_KILL=n          end the process with SIGKILL just before the
//                                nth of the rewrite's file calls;
//   TARVOLT_SHIM_SIGNAL="signo n"
//                                raise(signo) just before the nth of them.
// The rewrite's file calls are those from the open of the greeting file for
// writing to the end of the run, standard output left out; the log marks
// where they begin with a line "rewrite begins".
// libfiu by itself fails every call of a point once it is enabled and cannot
// tell one file from another; this is the part that picks the one call.
#include <dirent.h>
#include <dlfcn.h>
#include <fcntl.h>
#include <fiu-control.h>
#include <fiu.h>
#include <signal.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

namespace {

// The last name of a path; a directory may be named with a slash at the end.
std::string base_name(const char* path) {
  std::string name = path;
  while (name.size() > 1 && name.back() == '/') name.pop_back();
  const std::size_t slash = name.rfind('/');
  return slash == std::string::npos ? name : name.substr(slash + 1);
}

// What kind of file a call works on, told by its name on the drive.
std::string kind_of_path(const char* path, bool directory) {
  const std::string name = base_name(path);
  if (directory) return "directory:" + name;
  if (name == "greeting.sp") return "greeting";
  if (name == "name.dat") return "names";
  if (name.starts_with(".greeting.sp.")) return "hidden";
  return "other:" + name;
}

constexpr int most_descriptors = 4096;
std::string descriptor_kinds[most_descriptors];

std::string kind_of_descriptor(int descriptor) {
  if (descriptor == STDOUT_FILENO) return "output";
  if (descriptor < 0 || descriptor >= most_descriptors) return "other";
  const std::string& kind = descriptor_kinds[descriptor];
  return kind.empty() ? "other" : kind;
}

void remember_descriptor(int descriptor, const std::string& kind) {
  if (descriptor >= 0 && descriptor < most_descriptors) descriptor_kinds[descriptor] = kind;
}

// A closed descriptor's number comes back for the next file; a kind left on
// it would name a file opened by a call the shim does not see.
void forget_descriptor(int descriptor) {
  remember_descriptor(descriptor, "");
}

struct Listing {
  DIR* handle;
  std::string kind;
};
constexpr int most_listings = 64;
Listing listings[most_listings];

void remember_listing(DIR* handle, const std::string& kind) {
  if (handle == nullptr) return;
  for (Listing& listing : listings) {
    if (listing.handle == nullptr) {
      listing = {handle, kind};
      return;
    }
  }
}

std::string kind_of_listing(DIR* handle) {
  for (const Listing& listing : listings) {
    if (listing.handle == handle && handle != nullptr) return listing.kind;
  }
  return "directory:?";
}

// The hidden names beside the greeting file, by their last name: the one the
// new content has (made by the named temporary's open, or given to the unnamed
// file by linkat) and the one that holds the old content after an exchange or
// a second link. Any other hidden name is a leftover of an earlier run.
std::string temporary_name;
std::string kept_name;

std::string kind_of_hidden(const char* path, std::string kind) {
  if (kind != "hidden") return kind;
  const std::string name = base_name(path);
  if (name == temporary_name) return "temporary";
  if (name == kept_name) return "kept";
  return "leftover";
}

// An exchange swaps the contents of the two names, so the hidden name now
// holds what the greeting file's name held.
void exchanged(const char* path) {
  const std::string name = base_name(path);
  if (name == temporary_name) {
    kept_name = name;
    temporary_name.clear();
  } else if (name == kept_name) {
    temporary_name = name;
    kept_name.clear();
  }
}

// A descriptor's own file in /proc, as the unnamed temporary file is named.
constexpr std::string_view own_descriptors = "/proc/self/fd/";

// The kind of file that a name relative to a directory descriptor reaches.
std::string kind_of_name(int directory, const char* path, bool is_directory) {
  const std::string_view name = path;
  if (name.starts_with(own_descriptors)) {
    return kind_of_descriptor(std::atoi(path + own_descriptors.size()));
  }
  if (name.empty() || name == ".") return kind_of_descriptor(directory);
  return kind_of_hidden(path, kind_of_path(path, is_directory));
}

// The kind of file an open or openat gives; notes the name of a named
// temporary file as it is made.
std::string kind_of_opened(int directory, const char* path, int flags) {
  if ((flags & O_TMPFILE) == O_TMPFILE) return "temporary";
  if (base_name(path) == ".") return kind_of_descriptor(directory);
  const std::string kind = kind_of_path(path, (flags & O_DIRECTORY) != 0);
  if (kind == "hidden" && (flags & O_CREAT) != 0) temporary_name = base_name(path);
  return kind_of_hidden(path, kind);
}

struct Settings {
  int log = -1;
  std::string fail_call;
  std::string fail_kind;
  int fail_nth = 0;
  int fail_errno = 0;
  long kill_at = 0;
  int signal_number = 0;
  long signal_at = 0;
};

Settings& settings() {
  static Settings loaded = [] {
    Settings s;
    if (const char* log = std::getenv("TARVOLT_SHIM_LOG")) {
      s.log = static_cast<int>(
          ::syscall(SYS_open, log, O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644));
    }
    if (const char* fail = std::getenv("TARVOLT_SHIM_FAIL")) {
      char call[32] = {};
      char kind[64] = {};
      if (std::sscanf(fail, "%31s %63s %d %d", call, kind, &s.fail_nth, &s.fail_errno) == 4) {
        s.fail_call = call;
        s.fail_kind = kind;
      }
    }
    if (const char* kill = std::getenv("TARVOLT_SHIM_KILL")) s.kill_at = std::atol(kill);
    if (const char* signal = std::getenv("TARVOLT_SHIM_SIGNAL")) {
      if (std::sscanf(signal, "%d %ld", &s.signal_number, &s.signal_at) != 2) s.signal_at = 0;
    }
    return s;
  }();
  return loaded;
}

void log_line(const std::string& line) {
  if (settings().log >= 0) ::syscall(SYS_write, settings().log, line.data(), line.size());
}

int chosen_calls_seen = 0;  // calls of the chosen name and kind so far
bool armed = false;
bool counting = false;
long rewrite_calls = 0;

// The rewrite begins where the greeting file is opened for writing.
void begin_counting_at(const std::string& kind, int flags) {
  if (counting || kind != "greeting" || (flags & O_ACCMODE) == O_RDONLY) return;
  counting = true;
  log_line("rewrite begins\n");
}

const char* fiu_point_of(const std::string& call) {
  if (call == "open") return "posix/io/oc/open";
  if (call == "close") return "posix/io/oc/close";
  if (call == "read") return "posix/io/rw/read";
  if (call == "write") return "posix/io/rw/write";
  if (call == "ftruncate") return "posix/io/rw/ftruncate";
  if (call == "fsync") return "posix/io/sync/fsync";
  if (call == "rename") return "posix/io/dir/rename";
  if (call == "unlink") return "posix/io/dir/unlink";
  if (call == "opendir") return "posix/io/dir/opendir";
  if (call == "fdopendir") return "posix/io/dir/fdopendir";
  if (call == "readdir") return "posix/io/dir/readdir";
  if (call == "closedir") return "posix/io/dir/closedir";
  return nullptr;
}

// libfiu asks this at each call of the enabled point.
int fail_if_armed(const char* /*name*/, int* /*failnum*/, void** /*failinfo*/,
                  unsigned* /*flags*/) {
  const bool fail = armed;
  armed = false;
  // The log shows that the chosen call was reached and failed.
  if (fail) log_line("injected\n");
  return fail ? 1 : 0;
}

__attribute__((constructor)) void enable_the_chosen_point() {
  const Settings& s = settings();
  const char* point = fiu_point_of(s.fail_call);
  if (point == nullptr) return;  // none chosen, or one the shim fails itself
  fiu_init(0);
  // libfiu sets errno to the failinfo value of a failing POSIX wrapper.
  // NOLINTNEXTLINE(performance-no-int-to-ptr): the errno travels as a pointer
  void* error = reinterpret_cast<void*>(static_cast<std::intptr_t>(s.fail_errno));
  fiu_enable_external(point, 1, error, 0, fail_if_armed);
}

// A kill or a signal asked for just before this call of the rewrite.
void act_at_rewrite_call(const std::string& kind) {
  const Settings& s = settings();
  if (!counting || kind == "output") return;
  ++rewrite_calls;
  if (rewrite_calls == s.kill_at) ::kill(::getpid(), SIGKILL);
  if (rewrite_calls == s.signal_at) {
    // Logged first: a signal that is not held ends the process in raise().
    log_line("raised " + std::to_string(s.signal_number) + '\n');
    ::raise(s.signal_number);
  }
}

// Every intercepted call comes through here before it goes on to libfiu's
// wrapper or the C library. True when the shim is to fail this call itself.
bool note_call(const char* call, const std::string& kind) {
  log_line(std::string(call) + ' ' + kind + '\n');
  act_at_rewrite_call(kind);
  const Settings& s = settings();
  if (s.fail_call != call || s.fail_kind != kind || ++chosen_calls_seen != s.fail_nth) {
    return false;
  }
  if (fiu_point_of(call) != nullptr) {
    armed = true;
    return false;
  }
  return true;
}

// The failure the shim makes itself, as the C library reports one.
template <class Result>
Result injected(Result failure) {
  log_line("injected\n");
  errno = settings().fail_errno;
  return failure;
}

template <class Function>
Function next(const char* name) {
  return reinterpret_cast<Function>(::dlsym(RTLD_NEXT, name));
}

mode_t mode_argument(int flags, va_list arguments) {
  if ((flags & O_CREAT) == 0 && (flags & O_TMPFILE) != O_TMPFILE) return 0;
  return static_cast<mode_t>(va_arg(arguments, unsigned));
}

}  // namespace

extern "C" {

int open(const char* path, int flags, ...) {
  va_list arguments;
  va_start(arguments, flags);
  const mode_t mode = mode_argument(flags, arguments);
  va_end(arguments);
  const std::string kind = kind_of_opened(AT_FDCWD, path, flags);
  begin_counting_at(kind, flags);
  note_call("open", kind);
  static const auto real = next<int (*)(const char*, int, ...)>("open");
  const int descriptor = real(path, flags, mode);
  remember_descriptor(descriptor, kind);
  return descriptor;
}

int openat(int directory, const char* path, int flags, ...) {
  va_list arguments;
  va_start(arguments, flags);
  const mode_t mode = mode_argument(flags, arguments);
  va_end(arguments);
  const std::string kind = kind_of_opened(directory, path, flags);
  begin_counting_at(kind, flags);
  if (note_call("openat", kind)) return injected(-1);
  static const auto real = next<int (*)(int, const char*, int, ...)>("openat");
  const int descriptor = real(directory, path, flags, mode);
  remember_descriptor(descriptor, kind);
  return descriptor;
}

int close(int descriptor) {
  note_call("close", kind_of_descriptor(descriptor));
  static const auto real = next<int (*)(int)>("close");
  const int result = real(descriptor);
  if (result == 0) forget_descriptor(descriptor);
  return result;
}

ssize_t read(int descriptor, void* buffer, size_t size) {
  note_call("read", kind_of_descriptor(descriptor));
  static const auto real = next<ssize_t (*)(int, void*, size_t)>("read");
  return real(descriptor, buffer, size);
}

ssize_t write(int descriptor, const void* buffer, size_t size) {
  note_call("write", kind_of_descriptor(descriptor));
  static const auto real = next<ssize_t (*)(int, const void*, size_t)>("write");
  return real(descriptor, buffer, size);
}

int ftruncate(int descriptor, off_t length) {
  note_call("ftruncate", kind_of_descriptor(descriptor));
  static const auto real = next<int (*)(int, off_t)>("ftruncate");
  return real(descriptor, length);
}

off_t lseek(int descriptor, off_t offset, int whence) {
  if (note_call("lseek", kind_of_descriptor(descriptor))) return injected(off_t{-1});
  static const auto real = next<off_t (*)(int, off_t, int)>("lseek");
  return real(descriptor, offset, whence);
}

int fsync(int descriptor) {
  note_call("fsync", kind_of_descriptor(descriptor));
  static const auto real = next<int (*)(int)>("fsync");
  return real(descriptor);
}

int fstat(int descriptor, struct stat* status) {
  if (note_call("fstat", kind_of_descriptor(descriptor))) return injected(-1);
  static const auto real = next<int (*)(int, struct stat*)>("fstat");
  return real(descriptor, status);
}

int fstatat(int directory, const char* path, struct stat* status, int flags) {
  if (note_call("fstatat", kind_of_name(directory, path, false))) return injected(-1);
  static const auto real = next<int (*)(int, const char*, struct stat*, int)>("fstatat");
  return real(directory, path, status, flags);
}

char* realpath(const char* path, char* resolved) {
  if (note_call("realpath", kind_of_name(AT_FDCWD, path, false))) {
    return injected(static_cast<char*>(nullptr));
  }
  static const auto real = next<char* (*)(const char*, char*)>("realpath");
  return real(path, resolved);
}

int fchown(int descriptor, uid_t owner, gid_t group) {
  if (note_call("fchown", kind_of_descriptor(descriptor))) return injected(-1);
  static const auto real = next<int (*)(int, uid_t, gid_t)>("fchown");
  return real(descriptor, owner, group);
}

int fchmod(int descriptor, mode_t mode) {
  if (note_call("fchmod", kind_of_descriptor(descriptor))) return injected(-1);
  static const auto real = next<int (*)(int, mode_t)>("fchmod");
  return real(descriptor, mode);
}

ssize_t getrandom(void* buffer, size_t size, unsigned flags) {
  if (note_call("getrandom", "-")) return injected(ssize_t{-1});
  static const auto real = next<ssize_t (*)(void*, size_t, unsigned)>("getrandom");
  return real(buffer, size, flags);
}

int link(const char* from, const char* to) {
  if (kind_of_path(to, false) == "hidden") kept_name = base_name(to);
  if (note_call("link", kind_of_hidden(from, kind_of_path(from, false)))) return injected(-1);
  static const auto real = next<int (*)(const char*, const char*)>("link");
  return real(from, to);
}

int linkat(int from_directory, const char* from, int to_directory, const char* to, int flags) {
  const std::string kind = kind_of_name(from_directory, from, false);
  if (kind == "temporary") temporary_name = base_name(to);
  if (note_call("linkat", kind)) return injected(-1);
  static const auto real = next<int (*)(int, const char*, int, const char*, int)>("linkat");
  return real(from_directory, from, to_directory, to, flags);
}

int rename(const char* from, const char* to) {
  note_call("rename", kind_of_hidden(from, kind_of_path(from, false)));
  static const auto real = next<int (*)(const char*, const char*)>("rename");
  return real(from, to);
}

int renameat(int from_directory, const char* from, int to_directory, const char* to) {
  if (note_call("renameat", kind_of_name(from_directory, from, false))) return injected(-1);
  static const auto real = next<int (*)(int, const char*, int, const char*)>("renameat");
  return real(from_directory, from, to_directory, to);
}

int renameat2(int from_directory, const char* from, int to_directory, const char* to,
              unsigned flags) {
  if (note_call("renameat2", kind_of_name(from_directory, from, false))) return injected(-1);
  static const auto real = next<int (*)(int, const char*, int, const char*, unsigned)>("renameat2");
  const int result = real(from_directory, from, to_directory, to, flags);
  if (result == 0 && (flags & RENAME_EXCHANGE) != 0) exchanged(from);
  return result;
}

int unlink(const char* path) {
  note_call("unlink", kind_of_hidden(path, kind_of_path(path, false)));
  static const auto real = next<int (*)(const char*)>("unlink");
  return real(path);
}

int unlinkat(int directory, const char* path, int flags) {
  const bool is_directory = (flags & AT_REMOVEDIR) != 0;
  if (note_call("unlinkat", kind_of_name(directory, path, is_directory))) return injected(-1);
  static const auto real = next<int (*)(int, const char*, int)>("unlinkat");
  return real(directory, path, flags);
}

DIR* opendir(const char* path) {
  const std::string kind = kind_of_path(path, true);
  note_call("opendir", kind);
  static const auto real = next<DIR* (*)(const char*)>("opendir");
  DIR* handle = real(path);
  remember_listing(handle, kind);
  return handle;
}

DIR* fdopendir(int descriptor) {
  const std::string kind = kind_of_descriptor(descriptor);
  note_call("fdopendir", kind);
  static const auto real = next<DIR* (*)(int)>("fdopendir");
  DIR* handle = real(descriptor);
  remember_listing(handle, kind);
  return handle;
}

dirent* readdir(DIR* handle) {
  note_call("readdir", kind_of_listing(handle));
  static const auto real = next<dirent* (*)(DIR*)>("readdir");
  return real(handle);
}

int closedir(DIR* handle) {
  note_call("closedir", kind_of_listing(handle));
  for (Listing& listing : listings) {
    if (listing.handle == handle) listing = {nullptr, ""};
  }
  // The listing's descriptor goes with it, whether it came from fdopendir or not.
  forget_descriptor(::dirfd(handle));
  static const auto real = next<int (*)(DIR*)>("closedir");
  return real(handle);
}

}  // extern "C"
