#include "platform/posix/posix_failure.h"

#include "platform/failure_sorting.h"

#include <algorithm>
#include <array>
#include <cerrno>

namespace tarvolt::platform {

namespace {

// Every errno the file part sorts; anything else is Failure::other. A missing
// name (ENOENT) is told apart from a missing directory where the path is
// looked up, so here it is the file itself that is missing.
constexpr Sorting<int> sortings[] = {
    {ENOENT, Failure::not_found},
    {ENOTDIR, Failure::path_not_found},
    {ELOOP, Failure::link_loop},
    {ENAMETOOLONG, Failure::path_not_found},
    {EACCES, Failure::access_denied},
    {EPERM, Failure::access_denied},
    {EISDIR, Failure::access_denied},
    {ETXTBSY, Failure::sharing_violation},
    {EBUSY, Failure::sharing_violation},
    {EAGAIN, Failure::sharing_violation},  // a mandatory lock held by another process
    {EROFS, Failure::write_protected},
    {ENOSPC, Failure::disk_full},
    {EDQUOT, Failure::disk_full},
    {EFBIG, Failure::disk_full},
    {EMFILE, Failure::too_many_files},
    {ENFILE, Failure::too_many_files},
    {EMLINK, Failure::directory_full},
    {ENXIO, Failure::no_such_unit},
    {ENODEV, Failure::no_such_unit},
#ifdef ENOMEDIUM
    {ENOMEDIUM, Failure::not_ready},
    {EMEDIUMTYPE, Failure::unknown_medium},
#endif
    {ETIMEDOUT, Failure::device_timeout},
    {EIO, Failure::device_fault},
    {ENOMEM, Failure::out_of_memory},
};

// One for each thread: a part of a file read on a thread of its own may
// fail, and that must neither stand for nor clear the failure of the
// program's own call.
thread_local int last_error = 0;
// Plain bytes, not a string: a thread-local with a destructor needs memory
// of its own, and a process short of it must still be able to say so.
constexpr std::size_t most_words = 1024;
thread_local std::array<char, most_words> last_words{};
thread_local std::size_t last_words_length = 0;

}  // namespace

Failure failure_of(int error) {
  keep_failure(error);
  return sorted_failure(sortings, error);
}

void keep_failure(int error) {
  last_error = error;
  last_words_length = 0;
}

void keep_refusal(int error, std::initializer_list<std::string_view> words) {
  last_words_length = 0;
  for (const std::string_view part : words) {
    const std::size_t taken = std::min(part.size(), most_words - last_words_length);
    std::copy_n(part.begin(), taken,
                last_words.begin() + static_cast<std::ptrdiff_t>(last_words_length));
    last_words_length += taken;
  }
  last_error = error;
}

std::string_view last_failure_words() {
  return {last_words.data(), last_words_length};
}

int last_failure() {
  return last_error;
}

void forget_failure() {
  last_error = 0;
  last_words_length = 0;
}

Failure creation_failure_of(int error) {
  if (error != ENOSPC) return failure_of(error);
  keep_failure(error);
  return Failure::directory_full;
}

}  // namespace tarvolt::platform
