#include "platform/posix/posix_replacement.h"

#include <array>
#include <cerrno>
#include <charconv>
#include <climits>
#include <new>
#include <utility>

#include "platform/posix/posix_attributes.h"
#include "platform/posix/posix_failure.h"
#include "platform/posix/posix_hidden_names.h"

namespace tarvolt::platform {

namespace {

// A name is tried afresh only when it is taken already; this many taken
// unpredictable names in a row are no coincidence.
constexpr int name_attempts = 8;

// The name under which the kernel shows an open descriptor's file; linking
// it gives an unnamed file a name without any privilege.
struct DescriptorPath {
  std::array<char, 32> text{};
  explicit DescriptorPath(int descriptor) {
    constexpr std::string_view prefix = "/proc/self/fd/";
    char* end = std::copy(prefix.begin(), prefix.end(), text.begin());
    std::to_chars(end, text.end() - 1, descriptor);
  }
  [[nodiscard]] const char* c_str() const { return text.data(); }
};

// The new file, unnamed where the file system has such files, so that
// nothing is left of it should the process end before the commit; a hidden
// one otherwise. Gives false when the directory takes no new file.
Outcome<bool> create_unnamed(const PosixCalls& calls, OpenFile& file) {
  do {
    file.descriptor = calls.openat(file.directory, ".", O_TMPFILE | O_WRONLY | O_CLOEXEC, 0600);
  } while (file.descriptor < 0 && errno == EINTR);
  if (file.descriptor < 0) {
    if (errno == EACCES || errno == EPERM) return {false};
    // No unnamed files on this file system or kernel: a hidden name then.
    if (errno == EOPNOTSUPP || errno == EISDIR || errno == EINVAL) return {true};
    return {false, creation_failure_of(errno)};
  }
  // Without the kernel's name of the descriptor it could never be named.
  struct stat status {};
  if (calls.fstatat(AT_FDCWD, DescriptorPath(file.descriptor).c_str(), &status, 0) != 0 ||
      status.st_nlink != 0) {
    close_descriptor(calls, file.descriptor);
    file.descriptor = -1;
  }
  return {true};
}

// Makes `use` of fresh unpredictable names in `file.hidden` until it takes
// one (`use` gives whether it did) or fails for another reason than a name
// taken already; errno then tells why. True when a name was taken.
template <class Use>
Outcome<bool> under_a_new_name(const PosixCalls& calls, OpenFile& file, Use use) {
  for (int attempt = 0; attempt < name_attempts; ++attempt) {
    const Failure named = unpredictable_name(calls, file.name, file.hidden);
    if (named != Failure::none) return {false, named};
    if (use()) {
      file.named = true;
      return {true};
    }
    if (errno != EEXIST && errno != EINTR) return {false};
  }
  errno = EEXIST;
  return {false};
}

// The failure of making a name, after under_a_new_name() found none.
Failure naming_failure(int error) {
  return error == EEXIST ? Failure::other : creation_failure_of(error);
}

Outcome<bool> create_hidden(const PosixCalls& calls, OpenFile& file) {
  const Outcome<bool> made = under_a_new_name(calls, file, [&] {
    file.descriptor = calls.openat(file.directory, file.hidden.c_str(),
                                   O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    return file.descriptor >= 0;
  });
  if (!made.ok() || made.value) return made;
  if (errno == EACCES || errno == EPERM) return {false};
  return {false, naming_failure(errno)};
}

// Readable only by this process until it has the target's permission bits.
Outcome<bool> create_new_file(const PosixCalls& calls, OpenFile& file) {
  const Outcome<bool> unnamed = create_unnamed(calls, file);
  if (!unnamed.ok() || !unnamed.value || file.descriptor >= 0) return unnamed;
  return create_hidden(calls, file);
}

// The new file gets the target's owner and group before any content, so
// that no one else ever reads it; nothing when they cannot be given.
Outcome<bool> give_owner(const PosixCalls& calls, OpenFile& file, const struct stat& status) {
  if (calls.fchown(file.descriptor, status.st_uid, status.st_gid) == 0) return {true};
  // A replacement with another owner or group could lock out the host
  // system that reads the file; writing in place keeps both. EINVAL is an
  // owner this process cannot even name (outside its user namespace).
  if (errno == EPERM || errno == EINVAL) return {false};
  return {false, failure_of(errno)};
}

// The permission bits after the content, since a write by a process that
// may not keep them clears the set-user-ID and set-group-ID bits; then the
// flush, which takes both to the disk.
Failure finish_content(const PosixCalls& calls, OpenFile& file) {
  if (file.broken != Failure::none) return file.broken;
  if (calls.fchmod(file.descriptor, file.permissions) != 0) return failure_of(errno);
  if (calls.fsync(file.descriptor) != 0) return failure_of(errno);
  return Failure::none;
}

// The unnamed file gets its hidden name only now, just before the rename.
Failure give_hidden_name(const PosixCalls& calls, OpenFile& file) {
  const DescriptorPath own(file.descriptor);
  const Outcome<bool> named = under_a_new_name(calls, file, [&] {
    return calls.linkat(AT_FDCWD, own.c_str(), file.directory, file.hidden.c_str(),
                        AT_SYMLINK_FOLLOW) == 0;
  });
  if (!named.ok()) return named.failure;
  return named.value ? Failure::none : naming_failure(errno);
}

// What the name leads to just before the rename: a regular file (the target,
// or one that a run beside this one put there since) is replaced; a link or
// a directory laid there since the target was opened is left alone.
// A file system that shows another run's rename in two steps (FUSE) may
// miss the name for a moment: it is looked at again, a little later.
Failure check_target_name(const PosixCalls& calls, const OpenFile& file) {
  struct stat status {};
  for (int attempt = 1;
       calls.fstatat(file.directory, file.name.c_str(), &status, AT_SYMLINK_NOFOLLOW) != 0;
       ++attempt) {
    if (errno != ENOENT || attempt == open_attempts) return failure_of(errno);
    pause_a_moment(calls);
  }
  return S_ISREG(status.st_mode) ? Failure::none : Failure::access_denied;
}

// The path of a directory held open, as the kernel names it.
std::string directory_path(const PosixCalls& calls, int directory) {
  std::string path(PATH_MAX, '\0');
  const ssize_t length =
      calls.readlinkat(AT_FDCWD, DescriptorPath(directory).c_str(), path.data(), PATH_MAX);
  path.resize(length > 0 ? static_cast<std::size_t>(length) : 0);
  return path;
}

bool exchange(const PosixCalls& calls, const OpenFile& file) {
  return calls.renameat2(file.directory, file.hidden.c_str(), file.directory, file.name.c_str(),
                         RENAME_EXCHANGE) == 0;
}

bool cannot_exchange(int error) {
  return error == EINVAL || error == ENOSYS || error == EOPNOTSUPP;
}

Failure sync_directory(const PosixCalls& calls, int directory) {
  // Some file systems cannot flush a directory; their renames are as safe
  // as they get without it.
  if (calls.fsync(directory) != 0 && errno != EINVAL && errno != ENOTSUP) return failure_of(errno);
  return Failure::none;
}

void remove_hidden(const PosixCalls& calls, OpenFile& file) {
  if (file.named) calls.unlinkat(file.directory, file.hidden.c_str(), 0);
  file.named = false;
}

void close_directory(const PosixCalls& calls, OpenFile& file) {
  if (file.directory >= 0) close_descriptor(calls, file.directory);
  file.directory = -1;
}

constexpr std::string_view laid_under_the_name =
    "something other than a regular file was laid under the name as it was replaced";

// What came out from under the name in the exchange: a regular file (the
// old content, or another run's) may go; anything else was laid there after
// the last look, and goes back where it was. True for a regular file.
Outcome<bool> came_out_regular(const PosixCalls& calls, const OpenFile& file) {
  struct stat status {};
  if (calls.fstatat(file.directory, file.hidden.c_str(), &status, AT_SYMLINK_NOFOLLOW) != 0) {
    return {false, failure_of(errno)};
  }
  return {S_ISREG(status.st_mode)};
}

Failure refuse_what_was_laid() {
  keep_refusal(EACCES, {laid_under_the_name, "; it is left there"});
  return Failure::access_denied;
}

enum class Beside : std::uint8_t { nothing, old_content, laid };

// The new content is under the name, but the disk did not confirm it, and
// the old content or what was laid under the name may stay beside it.
Failure unconfirmed(const PosixCalls& calls, OpenFile& file, int error, Beside beside) {
  file.unconfirmed_error = error;
  file.laid_beside = beside == Beside::laid;
  try {
    // Where the kernel cannot name the directory, the hidden name alone
    // is better than a path that leads nowhere.
    if (beside != Beside::nothing) {
      file.left_beside = joined(directory_path(calls, file.directory), file.hidden);
    }
  } catch (const std::bad_alloc&) {
    std::swap(file.left_beside, file.hidden);  // its name alone, without memory
  }
  file.named = false;  // never removed: it may be all there is of the old content
  return Failure::none;
}

// Undoes the exchange, after which the hidden name holds the new content,
// which goes, and `failure` stands. Where the undo fails too, the new content
// stays under the name: the commit has happened, unconfirmed.
Failure put_back(const PosixCalls& calls, OpenFile& file, Failure failure, Beside beside) {
  const int error = last_failure();
  if (exchange(calls, file)) return failure;
  // Beside the new content is then not the old one: what tells why is the
  // undo's failure, not the refusal's.
  return unconfirmed(calls, file, beside == Beside::laid ? errno : error, beside);
}

// The new file under the target's name. An exchange keeps the old content
// under the hidden name until the directory is on the disk, so that a failed
// flush can still put it back; where the file system cannot exchange two
// names, a rename has no way back. Only a failure that leaves the old
// content under the name is one: once the new content is there, the commit
// has happened, confirmed or not.
Failure put_in_place(const PosixCalls& calls, OpenFile& file) {
  if (!exchange(calls, file)) {
    if (!cannot_exchange(errno)) return failure_of(errno);
    if (calls.renameat(file.directory, file.hidden.c_str(), file.directory, file.name.c_str()) !=
        0) {
      return failure_of(errno);
    }
    file.named = false;
    if (sync_directory(calls, file.directory) != Failure::none) {
      return unconfirmed(calls, file, last_failure(), Beside::nothing);
    }
    return Failure::none;
  }
  const Outcome<bool> regular = came_out_regular(calls, file);
  if (!regular.ok()) return put_back(calls, file, regular.failure, Beside::old_content);
  if (!regular.value) return put_back(calls, file, refuse_what_was_laid(), Beside::laid);
  const Failure synced = sync_directory(calls, file.directory);
  if (synced != Failure::none) return put_back(calls, file, synced, Beside::old_content);
  remove_hidden(calls, file);
  return Failure::none;
}

Failure commit_steps(const PosixCalls& calls, OpenFile& file) {
  if (const Failure failure = finish_content(calls, file); failure != Failure::none) return failure;
  if (!file.named) {
    if (const Failure failure = give_hidden_name(calls, file); failure != Failure::none) {
      return failure;
    }
  }
  const Failure closed = close_descriptor(calls, file.descriptor);
  file.descriptor = -1;
  if (closed != Failure::none) return closed;
  if (const Failure failure = check_target_name(calls, file); failure != Failure::none) {
    return failure;
  }
  return put_in_place(calls, file);
}

// Opens the target's name in its directory. A link laid under the name
// since it was resolved is not followed. A run beside this one may put its
// new file under the name between the opening and the look at the file: the
// file opened then has no name left, and the name is opened again, in the
// same directory, so that the rewrite never goes to a file no one will see.
Failure open_in_directory(const PosixCalls& calls, int base, Target& target, int flags) {
  for (int attempt = 1;; ++attempt) {
    do {
      target.descriptor =
          calls.openat(base, target.name.c_str(), O_WRONLY | O_NOFOLLOW | O_CLOEXEC | flags, 0);
    } while (target.descriptor < 0 && errno == EINTR);
    if (target.descriptor < 0 && errno == ELOOP) {
      keep_failure(ELOOP);  // a link laid under the name: refused, not a missing path
      return Failure::access_denied;
    }
    if (target.descriptor < 0) {
      // A file system that shows another run's rename in two steps may miss
      // the name for a moment: it is looked up again.
      if (errno == ENOENT && attempt < open_attempts) {
        pause_a_moment(calls);
        continue;
      }
      return failure_of(errno);
    }
    if (calls.fstat(target.descriptor, &target.status) != 0) return failure_of(errno);
    if (target.status.st_nlink != 0) return Failure::none;
    close_descriptor(calls, target.descriptor);
    target.descriptor = -1;
    if (attempt == open_attempts) return Failure::sharing_violation;
    pause_a_moment(calls);
  }
}

}  // namespace

Outcome<Target> open_target(const PosixCalls& calls, const Location& location, int flags) {
  Target target;
  try {
    target.name = location.name;
  } catch (const std::bad_alloc&) {
    return {{}, Failure::out_of_memory};
  }
  // A directory that may not be read can be neither listed nor flushed, but
  // the file in it can still be written where it lies.
  target.directory = calls.openat(location.directory, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC, 0);
  const int error = errno;
  Failure failure = Failure::none;
  if (target.directory < 0 && error != EACCES) {
    failure = failure_of(error);
  } else {
    failure = open_in_directory(
        calls, target.directory >= 0 ? target.directory : location.directory, target, flags);
  }
  if (failure == Failure::none) return {std::move(target)};
  close_target(calls, target);
  return {{}, failure};
}

void close_target(const PosixCalls& calls, Target& target) {
  if (target.descriptor >= 0) close_descriptor(calls, target.descriptor);
  if (target.directory >= 0) close_descriptor(calls, target.directory);
  target.descriptor = target.directory = -1;
}

Failure check_target(const PosixCalls& calls, const Location& location) {
  // A pipe without a reader: the run would wait for one, and then write.
  struct stat status {};
  const bool pipe =
      calls.fstatat(location.directory, location.name.c_str(), &status, AT_SYMLINK_NOFOLLOW) == 0 &&
      S_ISFIFO(status.st_mode);
  Outcome<Target> target = open_target(calls, location, O_NONBLOCK);
  if (target.ok()) {
    close_target(calls, target.value);
    return Failure::none;
  }
  return pipe && target.failure == Failure::no_such_unit ? Failure::none : target.failure;
}

Outcome<std::optional<OpenFile>> make_replacement(const PosixCalls& calls, Target& target) {
  const struct stat& status = target.status;
  OpenFile file{.mode = OpenMode::replacement,
                .directory = std::exchange(target.directory, -1),
                .permissions = status.st_mode & 07777};
  Outcome<bool> step{file.directory >= 0};
  try {
    file.hidden.reserve(hidden_name_room);
    file.name = target.name;
  } catch (const std::bad_alloc&) {
    step = {false, Failure::out_of_memory};
  }
  if (step.ok() && step.value) {
    struct stat now = status;
    // A second name left by a rewrite killed long ago is no link of the user's.
    if (remove_leftovers(calls, file.directory, file.name, status.st_uid) &&
        calls.fstat(target.descriptor, &now) != 0) {
      step = {false, failure_of(errno)};
    } else if (now.st_nlink != 1) {
      // A rename would leave the other hard links with the old content.
      step = {false};
    } else {
      step = create_new_file(calls, file);
    }
  }
  if (step.ok() && step.value) step = give_owner(calls, file, status);
  if (step.ok() && step.value) step = carry_attributes(calls, target.descriptor, file.descriptor);
  if (step.ok() && step.value) return {std::move(file)};
  abandon(calls, file);
  if (!step.ok()) return {std::nullopt, step.failure};
  return {std::nullopt};
}

Failure commit(const PosixCalls& calls, OpenFile& file) {
  const Failure failure = commit_steps(calls, file);
  abandon(calls, file);
  return failure;
}

void keep_unconfirmed(const PosixCalls& calls, const OpenFile& file) {
  if (!file.laid_beside) {
    keep_failure(file.unconfirmed_error);
    return;
  }
  const char* words = calls.strerror(file.unconfirmed_error);
  keep_refusal(file.unconfirmed_error,
               {laid_under_the_name, ", and could not be put back", words != nullptr ? ": " : "",
                words != nullptr ? words : ""});
}

void abandon(const PosixCalls& calls, OpenFile& file) {
  if (file.descriptor >= 0) close_descriptor(calls, file.descriptor);
  file.descriptor = -1;
  remove_hidden(calls, file);
  close_directory(calls, file);
}

}  // namespace tarvolt::platform
