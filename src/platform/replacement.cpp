#include "platform/replacement.h"

#include <cerrno>
#include <filesystem>
#include <system_error>

#include "platform/host_failure.h"

namespace tarvolt::platform {

namespace {

// A name is tried afresh only when it is taken already; this many taken
// unpredictable names in a row are no coincidence.
constexpr int name_attempts = 8;

std::string directory_of(const std::string& path) {
  const std::size_t slash = path.rfind('/');
  return slash == 0 ? "/" : path.substr(0, slash);
}

// A hidden name beside `target` that no one can know beforehand: others who
// may write to the directory could otherwise lay a file or a link there
// under that name first.
Outcome<std::string> unpredictable_name(const Syscalls& calls, const std::string& target) {
  unsigned char random[8];
  if (calls.getrandom(random, sizeof random, 0) != static_cast<ssize_t>(sizeof random)) {
    return {"", failure_of(errno)};
  }
  const std::size_t slash = target.rfind('/');
  std::string name = target.substr(0, slash + 1) + '.' + target.substr(slash + 1, 32) + '.';
  for (const unsigned char byte : random) {
    name += "0123456789abcdef"[byte >> 4];
    name += "0123456789abcdef"[byte & 15];
  }
  return {name};
}

struct Temporary {
  std::string name;  // empty when the directory takes no new file
  int descriptor = -1;
};

// Made exclusively, and readable only by this process until it has the
// target's permission bits.
Outcome<Temporary> create_temporary(const Syscalls& calls, const std::string& target) {
  for (int attempt = 0; attempt < name_attempts; ++attempt) {
    const Outcome<std::string> name = unpredictable_name(calls, target);
    if (!name.ok()) return {{}, name.failure};
    const int descriptor =
        open_retrying(calls, name.value, O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (descriptor >= 0) return {{name.value, descriptor}};
    if (errno == EACCES || errno == EPERM) return {};
    if (errno != EEXIST) return {{}, creation_failure_of(errno)};
  }
  return {{}, Failure::other};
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
  // The file a symbolic link leads to is the one replaced, so the link stays.
  std::error_code error;
  const std::string real = std::filesystem::canonical(path, error).string();
  if (error) return {std::nullopt, failure_of(error.value())};

  const Outcome<Temporary> temporary = create_temporary(calls, real);
  if (!temporary.ok()) return {std::nullopt, temporary.failure};
  // A directory that takes no new file, while the file itself may be
  // written, leaves writing in place as the only way to update the file.
  if (temporary.value.name.empty()) return {std::nullopt};

  OpenFile file{.descriptor = temporary.value.descriptor,
                .mode = OpenMode::replacement,
                .target = real,
                .temporary = temporary.value.name};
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
  const Outcome<std::string> kept = unpredictable_name(calls, file.target);
  const bool keeping = kept.ok() && calls.link(file.target.c_str(), kept.value.c_str()) == 0;

  Failure failure = Failure::none;
  if (calls.rename(file.temporary.c_str(), file.target.c_str()) != 0) {
    failure = failure_of(errno);
    abandon(calls, file);
  } else {
    failure = sync_directory(calls, directory_of(file.target));
    if (failure != Failure::none && keeping) {
      calls.rename(kept.value.c_str(), file.target.c_str());
      return failure;
    }
  }
  if (keeping) calls.unlink(kept.value.c_str());
  return failure;
}

void abandon(const Syscalls& calls, OpenFile& file) {
  if (file.descriptor >= 0) close_descriptor(calls, file.descriptor);
  file.descriptor = -1;
  calls.unlink(file.temporary.c_str());
}

}  // namespace tarvolt::platform
