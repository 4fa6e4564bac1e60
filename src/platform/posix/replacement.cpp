#include "platform/posix/replacement.h"

#include <cerrno>
#include <filesystem>
#include <new>
#include <system_error>

#include "platform/posix/errno_failure.h"

namespace tarvolt::platform {

namespace {

// A name is tried afresh only when it is taken already; this many taken
// unpredictable names in a row are no coincidence.
constexpr int name_attempts = 8;

// The longest hidden name beside a file: a full stop, at most 32 bytes of
// the file's name, a full stop and 16 digits.
constexpr std::size_t hidden_name_room = 1 + 32 + 1 + 16;

// A hidden name beside `target` that no one can know beforehand: others who
// may write to the directory could otherwise lay a file or a link there
// under that name first. Built in `name`, whose room was made beforehand.
Failure unpredictable_name(const Syscalls& calls, const std::string& target, std::string& name) {
  unsigned char random[8];
  if (calls.getrandom(random, sizeof random, 0) != static_cast<ssize_t>(sizeof random)) {
    return failure_of(errno);
  }
  const std::size_t slash = target.rfind('/');
  name.assign(target, 0, slash + 1);
  name += '.';
  name.append(target, slash + 1, 32);
  name += '.';
  for (const unsigned char byte : random) {
    name += "0123456789abcdef"[byte >> 4];
    name += "0123456789abcdef"[byte & 15];
  }
  return Failure::none;
}

// Every name the replacement of `path` will use, with room for the hidden
// ones, so that nothing after the temporary file exists needs memory.
Failure name_replacement(const Syscalls& calls, const std::string& path, OpenFile& file) {
  // The file a symbolic link leads to is the one replaced, so the link stays.
  // Directories on the way may be links too: the temporary file goes beside
  // the target all the same, so only a link in the last name needs resolving.
  struct stat status {};
  if (calls.lstat(path.c_str(), &status) == 0 && !S_ISLNK(status.st_mode)) {
    file.target = path;
  } else {
    std::error_code error;
    file.target = std::filesystem::canonical(path, error).string();
    if (error) return failure_of(error.value());
  }
  const std::size_t slash = file.target.rfind('/');
  file.directory = slash == 0 ? "/" : file.target.substr(0, slash);
  file.temporary.reserve(slash + 1 + hidden_name_room);
  file.kept.reserve(slash + 1 + hidden_name_room);
  return Failure::none;
}

// Made exclusively, and readable only by this process until it has the
// target's permission bits. Gives false when the directory takes no new file.
Outcome<bool> create_temporary(const Syscalls& calls, OpenFile& file) {
  for (int attempt = 0; attempt < name_attempts; ++attempt) {
    const Failure named = unpredictable_name(calls, file.target, file.temporary);
    if (named != Failure::none) return {false, named};
    file.descriptor =
        open_retrying(calls, file.temporary, O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (file.descriptor >= 0) return {true};
    if (errno == EACCES || errno == EPERM) return {false};
    if (errno != EEXIST) return {false, creation_failure_of(errno)};
  }
  return {false, Failure::other};
}

Failure sync_directory(const Syscalls& calls, const std::string& directory) {
  const int descriptor = open_retrying(calls, directory, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (descriptor < 0) return failure_of(errno);
  Failure failure = Failure::none;
  // Some file systems cannot flush a directory; their renames are as safe
  // as they get without it.
  if (calls.fsync(descriptor) != 0 && errno != EINVAL && errno != ENOTSUP) {
    failure = failure_of(errno);
  }
  close_descriptor(calls, descriptor);
  return failure;
}

Failure sync_and_close(const Syscalls& calls, OpenFile& file) {
  Failure failure = file.broken;
  if (failure == Failure::none && calls.fsync(file.descriptor) != 0) failure = failure_of(errno);
  const Failure closed = close_descriptor(calls, file.descriptor);
  file.descriptor = -1;
  return failure != Failure::none ? failure : closed;
}

}  // namespace

int open_retrying(const Syscalls& calls, const std::string& path, int flags, mode_t mode) {
  for (;;) {
    const int descriptor = calls.open(path.c_str(), flags, mode);
    if (descriptor >= 0 || errno != EINTR) return descriptor;
  }
}

Failure close_descriptor(const Syscalls& calls, int descriptor) {
  if (calls.close(descriptor) == 0 || errno == EINTR) return Failure::none;
  return failure_of(errno);
}

Outcome<std::optional<OpenFile>> make_replacement(const Syscalls& calls, const std::string& path,
                                                  const struct stat& target) {
  OpenFile file{.mode = OpenMode::replacement};
  try {
    if (const Failure failure = name_replacement(calls, path, file); failure != Failure::none) {
      return {std::nullopt, failure};
    }
  } catch (const std::bad_alloc&) {
    return {std::nullopt, Failure::out_of_memory};
  }

  const Outcome<bool> created = create_temporary(calls, file);
  if (!created.ok()) return {std::nullopt, created.failure};
  // A directory that takes no new file, while the file itself may be
  // written, leaves writing in place as the only way to update the file.
  if (!created.value) return {std::nullopt};
  if (calls.fchown(file.descriptor, target.st_uid, target.st_gid) != 0) {
    const int refused = errno;
    abandon(calls, file);
    // A replacement with another owner or group could lock out the host
    // system that reads the file; writing in place keeps both. EINVAL is an
    // owner this process cannot even name (outside its user namespace).
    if (refused == EPERM || refused == EINVAL) return {std::nullopt};
    return {std::nullopt, failure_of(refused)};
  }
  // After the change of owner, which clears the set-id bits.
  if (calls.fchmod(file.descriptor, target.st_mode & 07777) != 0) {
    const Failure failure = failure_of(errno);
    abandon(calls, file);
    return {std::nullopt, failure};
  }
  return {std::move(file)};
}

Failure commit(const Syscalls& calls, OpenFile& file) {
  if (const Failure failure = sync_and_close(calls, file); failure != Failure::none) {
    abandon(calls, file);
    return failure;
  }
  // A second name for the old content, so that a directory flush that fails
  // after the rename can still put it back. Where the file system has no
  // hard links, the commit goes on without that way back.
  const bool keeping = unpredictable_name(calls, file.target, file.kept) == Failure::none &&
                       calls.link(file.target.c_str(), file.kept.c_str()) == 0;

  Failure failure = Failure::none;
  if (calls.rename(file.temporary.c_str(), file.target.c_str()) != 0) {
    failure = failure_of(errno);
    abandon(calls, file);
  } else {
    failure = sync_directory(calls, file.directory);
    if (failure != Failure::none && keeping) {
      calls.rename(file.kept.c_str(), file.target.c_str());
      return failure;
    }
  }
  if (keeping) calls.unlink(file.kept.c_str());
  return failure;
}

void abandon(const Syscalls& calls, OpenFile& file) {
  if (file.descriptor >= 0) close_descriptor(calls, file.descriptor);
  file.descriptor = -1;
  calls.unlink(file.temporary.c_str());
}

}  // namespace tarvolt::platform
