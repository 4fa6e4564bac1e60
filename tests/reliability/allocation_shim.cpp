// A preload library that fails allocations of the program it is loaded into,
// for the memory table of the reliability tests. Every malloc, calloc,
// realloc, memalign, posix_memalign, aligned_alloc and valloc counts, whoever
// calls it: the program, the C++ runtime or the C library.
//   TARVOLT_ALLOC_FAIL=n      fail the nth allocation (1 is the first)
//   TARVOLT_ALLOC_MODE=from   fail the nth and every later one ("only" fails
//                             the nth alone, the default)
//   TARVOLT_ALLOC_MET=path    created when an allocation has been failed, so
//                             that a test can tell when n lies past the run
//   TARVOLT_ALLOC_LOG=path    one line per allocation: its number, its size
//                             and who asked for it, for a person reading it
// It allocates nothing itself and writes only through raw system calls.
#include <dlfcn.h>
#include <execinfo.h>
#include <fcntl.h>
#include <malloc.h>
#include <unistd.h>

#include <cerrno>
#include <cstddef>
#include <cstdlib>
#include <cstring>

extern "C" {
void* __libc_malloc(std::size_t size);
void* __libc_calloc(std::size_t count, std::size_t size);
void* __libc_realloc(void* pointer, std::size_t size);
void* __libc_memalign(std::size_t alignment, std::size_t size);
}

namespace {

struct Settings {
  bool read = false;
  unsigned long fail_at = 0;  // 0: fail nothing
  bool from_on = false;
  const char* met_path = nullptr;
  int log = -1;
};

Settings settings;
unsigned long allocations = 0;
thread_local bool inside = false;  // the logging's own allocations pass

void read_settings() {
  settings.read = true;
  if (const char* fail = std::getenv("TARVOLT_ALLOC_FAIL")) {
    settings.fail_at = std::strtoul(fail, nullptr, 10);
  }
  const char* mode = std::getenv("TARVOLT_ALLOC_MODE");
  settings.from_on = mode != nullptr && std::strcmp(mode, "from") == 0;
  settings.met_path = std::getenv("TARVOLT_ALLOC_MET");
  if (const char* log = std::getenv("TARVOLT_ALLOC_LOG")) {
    settings.log = open(log, O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
  }
}

void put(const char* text) {
  if (write(settings.log, text, std::strlen(text)) < 0) return;
}

void put_number(unsigned long value) {
  char digits[24];
  int at = sizeof digits;
  digits[--at] = '\0';
  do {
    digits[--at] = static_cast<char>('0' + value % 10);
    value /= 10;
  } while (value != 0);
  put(digits + at);
}

// The functions on the stack, innermost first, as far as dladdr names them.
void log_allocation(std::size_t size) {
  void* frames[12];
  const int depth = backtrace(frames, 12);
  put_number(allocations);
  put(" ");
  put_number(size);
  for (int i = 2; i < depth; ++i) {
    Dl_info info{};
    put(" ");
    put(dladdr(frames[i], &info) != 0 && info.dli_sname != nullptr ? info.dli_sname : "?");
  }
  put("\n");
}

// Whether this allocation is to fail.
bool refuse(std::size_t size) {
  if (inside) return false;
  inside = true;
  if (!settings.read) read_settings();
  ++allocations;
  if (settings.log >= 0) log_allocation(size);
  const bool fail = settings.fail_at != 0 && (allocations == settings.fail_at ||
                                              (settings.from_on && allocations > settings.fail_at));
  if (fail && settings.met_path != nullptr) {
    const int met = open(settings.met_path, O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
    if (met >= 0) close(met);
  }
  inside = false;
  if (fail) errno = ENOMEM;
  return fail;
}

}  // namespace

extern "C" {

void* malloc(std::size_t size) {
  return refuse(size) ? nullptr : __libc_malloc(size);
}

void* calloc(std::size_t count, std::size_t size) {
  return refuse(count * size) ? nullptr : __libc_calloc(count, size);
}

void* realloc(void* pointer, std::size_t size) {
  return refuse(size) ? nullptr : __libc_realloc(pointer, size);
}

void* memalign(std::size_t alignment, std::size_t size) {
  return refuse(size) ? nullptr : __libc_memalign(alignment, size);
}

void* aligned_alloc(std::size_t alignment, std::size_t size) {
  return refuse(size) ? nullptr : __libc_memalign(alignment, size);
}

void* valloc(std::size_t size) {
  return refuse(size) ? nullptr : __libc_memalign(static_cast<std::size_t>(getpagesize()), size);
}

int posix_memalign(void** result, std::size_t alignment, std::size_t size) {
  if (refuse(size)) return ENOMEM;
  void* pointer = __libc_memalign(alignment, size);
  if (pointer == nullptr) return ENOMEM;
  *result = pointer;
  return 0;
}

}  // extern "C"
