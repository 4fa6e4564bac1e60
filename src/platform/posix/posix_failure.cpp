#include "platform/posix/posix_failure.h"

#include "platform/failure_sorting.h"

#include <atomic>
#include <cerrno>

namespace tarvolt::platform {

namespace {

// Every errno the file part sorts; anything else is Failure::other. A missing
// name (ENOENT) is told apart from a missing directory where the path is
// looked up, so here it is the file itself that is missing.
constexpr Sorting<int> sortings[] = {
    {ENOENT, Failure::not_found},
    {ENOTDIR, Failure::path_not_found},
    {ELOOP, Failure::path_not_found},  // a circle of symbolic links leads nowhere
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

// Atomic, since a read may fail on a thread of the reader's own.
std::atomic<int> last_error{0};

}  // namespace

Failure failure_of(int error) {
  keep_failure(error);
  return sorted_failure(sortings, error);
}

void keep_failure(int error) {
  last_error.store(error, std::memory_order_relaxed);
}

int last_failure() {
  return last_error.load(std::memory_order_relaxed);
}

void forget_failure() {
  last_error.store(0, std::memory_order_relaxed);
}

Failure creation_failure_of(int error) {
  return error == ENOSPC ? Failure::directory_full : failure_of(error);
}

}  // namespace tarvolt::platform
