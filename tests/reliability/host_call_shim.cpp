// A preload library for the reliability tests of the release program. It goes
// in front of libfiu's POSIX wrappers and names each file call the program
// makes ("write temporary", "open greeting"), so that a test can
//   TARVOLT_SHIM_LOG=path        log every such call, one line each;
//   TARVOLT_SHIM_FAIL="call kind nth errno"
//                                have libfiu fail the nth call of that name
//                                (the failure itself is libfiu's, through
//                                fiu_enable_external);
//   TARVOLT_SHIM_KILL=n          end the process with SIGKILL just before the
//                                nth call counted from the first write to the
//                                temporary file.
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

#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

// What kind of file a call works on, told by its name on the drive.
std::string kind_of_path(const char* path, bool directory) {
  const char* slash = std::strrchr(path, '/');
  const std::string name = slash == nullptr ? path : slash + 1;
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

struct Listing {
  DIR* handle;
  std::string kind;
};
constexpr int most_listings = 64;
Listing listings[most_listings];

std::string kind_of_listing(DIR* handle) {
  for (const Listing& listing : listings) {
    if (listing.handle == handle && handle != nullptr) return listing.kind;
  }
  return "directory:?";
}

// The hidden name last made as a temporary file; any other hidden name is the
// second name that keeps the old content during the commit.
std::string temporary_name;

std::string kind_of_hidden(const char* path, std::string kind) {
  if (kind != "hidden") return kind;
  return path == temporary_name ? "temporary" : "kept";
}

struct Settings {
  int log = -1;
  std::string fail_call;
  std::string fail_kind;
  int fail_nth = 0;
  long fail_errno = 0;
  long kill_at = 0;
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
      if (std::sscanf(fail, "%31s %63s %d %ld", call, kind, &s.fail_nth, &s.fail_errno) == 4) {
        s.fail_call = call;
        s.fail_kind = kind;
      }
    }
    if (const char* kill = std::getenv("TARVOLT_SHIM_KILL")) s.kill_at = std::atol(kill);
    return s;
  }();
  return loaded;
}

int chosen_calls_seen = 0;  // calls of the chosen name and kind so far
bool armed = false;
bool counting_for_kill = false;
long calls_since_first_write = 0;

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
  if (fail && settings().log >= 0) ::syscall(SYS_write, settings().log, "injected\n", 9);
  return fail ? 1 : 0;
}

__attribute__((constructor)) void enable_the_chosen_point() {
  const Settings& s = settings();
  if (s.fail_call.empty()) return;
  const char* point = fiu_point_of(s.fail_call);
  if (point == nullptr) {
    std::fprintf(stderr, "host_call_shim: libfiu has no point for %s\n", s.fail_call.c_str());
    std::abort();
  }
  fiu_init(0);
  // libfiu sets errno to the failinfo value of a failing POSIX wrapper.
  // NOLINTNEXTLINE(performance-no-int-to-ptr): the errno travels as a pointer
  void* error = reinterpret_cast<void*>(static_cast<std::intptr_t>(s.fail_errno));
  fiu_enable_external(point, 1, error, 0, fail_if_armed);
}

// Every intercepted call comes through here before it goes on to libfiu's
// wrapper or the C library.
void note_call(const char* call, const std::string& kind) {
  Settings& s = settings();
  if (s.log >= 0) {
    const std::string line = std::string(call) + ' ' + kind + '\n';
    ::syscall(SYS_write, s.log, line.data(), line.size());
  }
  if (std::strcmp(call, "write") == 0 && kind == "temporary") counting_for_kill = true;
  if (counting_for_kill && kind != "output" && ++calls_since_first_write == s.kill_at) {
    ::kill(::getpid(), SIGKILL);
  }
  if (s.fail_call == call && s.fail_kind == kind && ++chosen_calls_seen == s.fail_nth) armed = true;
}

template <class Function>
Function next(const char* name) {
  return reinterpret_cast<Function>(::dlsym(RTLD_NEXT, name));
}

}  // namespace

extern "C" {

int open(const char* path, int flags, ...) {
  mode_t mode = 0;
  if ((flags & (O_CREAT | O_TMPFILE)) != 0) {
    va_list arguments;
    va_start(arguments, flags);
    mode = static_cast<mode_t>(va_arg(arguments, unsigned));
    va_end(arguments);
  }
  std::string kind = kind_of_path(path, (flags & O_DIRECTORY) != 0);
  if (kind == "hidden" && (flags & O_CREAT) != 0) temporary_name = path;
  kind = kind_of_hidden(path, kind);
  note_call("open", kind);
  static const auto real = next<int (*)(const char*, int, ...)>("open");
  const int descriptor = real(path, flags, mode);
  if (descriptor >= 0 && descriptor < most_descriptors) descriptor_kinds[descriptor] = kind;
  return descriptor;
}

int close(int descriptor) {
  note_call("close", kind_of_descriptor(descriptor));
  static const auto real = next<int (*)(int)>("close");
  return real(descriptor);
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
  note_call("lseek", kind_of_descriptor(descriptor));
  static const auto real = next<off_t (*)(int, off_t, int)>("lseek");
  return real(descriptor, offset, whence);
}

int fsync(int descriptor) {
  note_call("fsync", kind_of_descriptor(descriptor));
  static const auto real = next<int (*)(int)>("fsync");
  return real(descriptor);
}

int fstat(int descriptor, struct stat* status) {
  note_call("fstat", kind_of_descriptor(descriptor));
  static const auto real = next<int (*)(int, struct stat*)>("fstat");
  return real(descriptor, status);
}

int fchown(int descriptor, uid_t owner, gid_t group) {
  note_call("fchown", kind_of_descriptor(descriptor));
  static const auto real = next<int (*)(int, uid_t, gid_t)>("fchown");
  return real(descriptor, owner, group);
}

int fchmod(int descriptor, mode_t mode) {
  note_call("fchmod", kind_of_descriptor(descriptor));
  static const auto real = next<int (*)(int, mode_t)>("fchmod");
  return real(descriptor, mode);
}

ssize_t getrandom(void* buffer, size_t size, unsigned flags) {
  note_call("getrandom", "-");
  static const auto real = next<ssize_t (*)(void*, size_t, unsigned)>("getrandom");
  return real(buffer, size, flags);
}

int link(const char* from, const char* to) {
  note_call("link", kind_of_hidden(from, kind_of_path(from, false)));
  static const auto real = next<int (*)(const char*, const char*)>("link");
  return real(from, to);
}

int rename(const char* from, const char* to) {
  note_call("rename", kind_of_hidden(from, kind_of_path(from, false)));
  static const auto real = next<int (*)(const char*, const char*)>("rename");
  return real(from, to);
}

int unlink(const char* path) {
  note_call("unlink", kind_of_hidden(path, kind_of_path(path, false)));
  static const auto real = next<int (*)(const char*)>("unlink");
  return real(path);
}

DIR* opendir(const char* path) {
  const std::string kind = kind_of_path(path, true);
  note_call("opendir", kind);
  static const auto real = next<DIR* (*)(const char*)>("opendir");
  DIR* handle = real(path);
  for (Listing& listing : listings) {
    if (listing.handle == nullptr) {
      listing = {handle, kind};
      break;
    }
  }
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
  static const auto real = next<int (*)(DIR*)>("closedir");
  return real(handle);
}

}  // extern "C"
