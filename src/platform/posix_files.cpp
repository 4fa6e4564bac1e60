#include <cerrno>
#include <optional>
#include <vector>

#include "platform/drive_map.h"
#include "platform/host_failure.h"
#include "platform/host_path.h"
#include "platform/posix_host.h"
#include "platform/replacement.h"
#include "platform/syscalls.h"

namespace tarvolt::platform {

// The drive map and the open files; a handle's id is its index in `records`.
struct PosixHost::Files {
  explicit Files(Syscalls host_calls) : calls(std::move(host_calls)) {}

  Syscalls calls;
  DriveMap drives = DriveMap::from_environment();
  std::vector<std::optional<OpenFile>> records;

  [[nodiscard]] HostPath find(const std::string& path) const {
    return find_on_host(calls, drives, path);
  }

  FileHandle add(OpenFile file) {
    std::size_t id = 0;
    while (id < records.size() && records[id]) ++id;
    if (id == records.size()) records.emplace_back();
    records[id] = std::move(file);
    return FileHandle{static_cast<int>(id)};
  }

  OpenFile* get(FileHandle handle) {
    const auto id = static_cast<std::size_t>(handle.id);
    if (handle.id < 0 || id >= records.size() || !records[id]) return nullptr;
    return &*records[id];
  }

  std::optional<OpenFile> release(FileHandle handle) {
    OpenFile* file = get(handle);
    if (file == nullptr) return std::nullopt;
    std::optional<OpenFile> released = std::move(*file);
    records[static_cast<std::size_t>(handle.id)].reset();
    return released;
  }

  void drop(OpenFile& file) const {
    if (file.mode == OpenMode::replacement) {
      abandon(calls, file);
    } else {
      close_descriptor(calls, file.descriptor);
    }
  }
};

PosixHost::PosixHost() : PosixHost(Syscalls{}) {}

PosixHost::PosixHost(const Syscalls& calls) : files_(new Files(calls)) {}

PosixHost::~PosixHost() {
  for (std::optional<OpenFile>& record : files_->records) {
    if (record) files_->drop(*record);
  }
  delete files_;
}

bool PosixHost::drive_present(char drive) {
  return files_->drives.root(drive).has_value();
}

std::optional<std::string> PosixHost::current_directory(char drive) {
  return files_->drives.current_directory(drive);
}

namespace {

// The status of a file just opened; when it cannot be had, the file is
// closed again.
Outcome<struct stat> status_of_opened(const Syscalls& calls, int descriptor) {
  struct stat status {};
  if (calls.fstat(descriptor, &status) == 0) return {status};
  const Failure failure = failure_of(errno);
  close_descriptor(calls, descriptor);
  return {{}, failure};
}

}  // namespace

Outcome<FileHandle> PosixHost::open_read(const std::string& path) {
  const HostPath found = files_->find(path);
  if (found.failure != Failure::none) return {{}, found.failure};
  const Syscalls& calls = files_->calls;
  const int descriptor = open_retrying(calls, found.path, O_RDONLY | O_CLOEXEC);
  if (descriptor < 0) return {{}, failure_of(errno)};

  const Outcome<struct stat> status = status_of_opened(calls, descriptor);
  if (!status.ok()) return {{}, status.failure};
  // The host opens a directory for reading as it does a file; here a
  // directory is refused like any file that cannot be read.
  if (S_ISDIR(status.value.st_mode)) {
    close_descriptor(calls, descriptor);
    return {{}, Failure::access_denied};
  }
  return {
      files_->add(OpenFile{.descriptor = descriptor, .regular = S_ISREG(status.value.st_mode)})};
}

Failure PosixHost::create(const std::string& path) {
  const HostPath found = files_->find(path);
  if (found.failure == Failure::none) return Failure::none;  // there already: left alone
  if (found.failure != Failure::not_found) return found.failure;
  const Syscalls& calls = files_->calls;
  const int descriptor =
      open_retrying(calls, found.path, O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
  if (descriptor < 0) return errno == EEXIST ? Failure::none : creation_failure_of(errno);
  return close_descriptor(calls, descriptor);
}

Outcome<FileHandle> PosixHost::open_write(const std::string& path) {
  const HostPath found = files_->find(path);
  if (found.failure != Failure::none) return {{}, found.failure};
  const Syscalls& calls = files_->calls;

  // Opened as for writing in place, so that a read-only file, a read-only
  // medium or a directory is refused here, for the same reasons as ever.
  const int descriptor = open_retrying(calls, found.path, O_WRONLY | O_CLOEXEC);
  if (descriptor < 0) return {{}, failure_of(errno)};
  const Outcome<struct stat> opened = status_of_opened(calls, descriptor);
  if (!opened.ok()) return {{}, opened.failure};
  const struct stat& status = opened.value;
  OpenFile in_place{
      .descriptor = descriptor, .mode = OpenMode::in_place, .regular = S_ISREG(status.st_mode)};

  // Only a regular file with a single name can be replaced unnoticed: a
  // rename would leave a second hard link with the old content, and would
  // put a plain file where a device or pipe was.
  if (!in_place.regular || status.st_nlink != 1) return {files_->add(std::move(in_place))};

  Outcome<std::optional<OpenFile>> replacement = make_replacement(calls, found.path, status);
  if (replacement.ok() && !replacement.value) return {files_->add(std::move(in_place))};
  close_descriptor(calls, descriptor);  // it served to check the target
  if (!replacement.ok()) return {{}, replacement.failure};
  return {files_->add(std::move(*replacement.value))};
}

namespace {

// read(2), tried again when a signal interrupts it.
Outcome<std::size_t> read_retrying(const Syscalls& calls, int descriptor, char* buffer,
                                   std::size_t size) {
  for (;;) {
    const ssize_t got = calls.read(descriptor, buffer, size);
    if (got >= 0) return {static_cast<std::size_t>(got)};
    if (errno != EINTR) return {0, failure_of(errno)};
  }
}

}  // namespace

// A regular file is read well ahead of the caller's small blocks, which saves
// a system call per block. Devices and pipes are asked for just what the
// caller wants, since a read of them may wait for bytes that nobody needs yet.
Outcome<std::size_t> PosixHost::read(FileHandle file, char* buffer, std::size_t size) {
  OpenFile* record = files_->get(file);
  if (record == nullptr) return {0, Failure::other};
  const Syscalls& calls = files_->calls;
  if (!record->regular) return read_retrying(calls, record->descriptor, buffer, size);
  ReadAhead& ahead = record->ahead;
  if (ahead.empty()) {
    const Outcome<std::size_t> got =
        read_retrying(calls, record->descriptor, ahead.room(), ReadAhead::capacity);
    if (!got.ok()) return got;
    ahead.filled(got.value);
  }
  return {ahead.take(buffer, size)};
}

Outcome<std::size_t> PosixHost::write(FileHandle file, std::string_view bytes) {
  OpenFile* record = files_->get(file);
  if (record == nullptr) return {0, Failure::other};
  std::size_t taken = 0;
  while (taken < bytes.size()) {
    const ssize_t put =
        files_->calls.write(record->descriptor, bytes.data() + taken, bytes.size() - taken);
    if (put > 0) {
      taken += static_cast<std::size_t>(put);
    } else if (put < 0 && errno == EINTR) {
      continue;
    } else {
      // A write that takes nothing at all has found the medium full as well.
      record->broken = put == 0 ? Failure::disk_full : failure_of(errno);
      return {taken, record->broken};
    }
  }
  return {taken};
}

Failure PosixHost::cut(FileHandle file) {
  OpenFile* record = files_->get(file);
  if (record == nullptr) return Failure::other;
  if (!record->regular) return Failure::none;  // a device or pipe holds nothing to cut
  const Syscalls& calls = files_->calls;
  const off_t position = calls.lseek(record->descriptor, 0, SEEK_CUR);
  if (position < 0) return record->broken = failure_of(errno);
  while (calls.ftruncate(record->descriptor, position) != 0) {
    if (errno != EINTR) return record->broken = failure_of(errno);
  }
  return Failure::none;
}

Failure PosixHost::close(FileHandle file) {
  std::optional<OpenFile> record = files_->release(file);
  if (!record) return Failure::other;
  const Syscalls& calls = files_->calls;
  if (record->mode == OpenMode::replacement) return commit(calls, *record);

  Failure failure = Failure::none;
  if (record->mode == OpenMode::in_place && record->regular &&
      calls.fsync(record->descriptor) != 0) {
    failure = failure_of(errno);
  }
  const Failure closed = close_descriptor(calls, record->descriptor);
  return failure != Failure::none ? failure : closed;
}

void PosixHost::discard(FileHandle file) {
  std::optional<OpenFile> record = files_->release(file);
  if (record) files_->drop(*record);
}

}  // namespace tarvolt::platform
