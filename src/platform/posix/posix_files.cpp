#include "platform/posix/posix_files.h"

#include <cerrno>
#include <optional>

#include "platform/out_of_memory.h"
#include "platform/plain_ascii.h"
#include "platform/posix/posix_failure.h"
#include "platform/posix/posix_host.h"
#include "platform/posix/posix_replacement.h"

namespace tarvolt::platform {

Outcome<std::size_t> read_retrying(const PosixCalls& calls, int descriptor, char* buffer,
                                   std::size_t size) {
  for (;;) {
    const ssize_t got = calls.read(descriptor, buffer, size);
    if (got >= 0) return {static_cast<std::size_t>(got)};
    if (errno != EINTR) return {0, failure_of(errno)};
  }
}

std::string joined(const std::string& directory, std::string_view name) {
  if (directory.empty()) return std::string(name);
  std::string path = directory;
  if (path.back() != '/') path += '/';
  path += name;
  return path;
}

void pause_a_moment(const PosixCalls& calls) {
  constexpr timespec moment{.tv_sec = 0, .tv_nsec = 1'000'000};
  calls.nanosleep(&moment, nullptr);
}

Failure close_descriptor(const PosixCalls& calls, int descriptor) {
  if (calls.close(descriptor) == 0 || errno == EINTR) return Failure::none;
  return failure_of(errno);
}

PosixHost::PosixHost() : PosixHost(PosixCalls{}) {}

PosixHost::PosixHost(PosixCalls calls) : calls_(std::move(calls)) {}

PosixHost::~PosixHost() {
  wait_for_threads();
  records_.drop_all([this](OpenFile& file) { drop(file); });
  for (auto& [path, location] : read_locations_) close_location(calls_, location);
}

const PosixDrives& PosixHost::drives() {
  if (!drives_) drives_ = PosixDrives::from_environment(calls_);
  return *drives_;
}

Outcome<std::string> PosixHost::find(const std::string& path) {
  return unless_out_of_memory(Outcome<std::string>{"", Failure::out_of_memory},
                              [&] { return drives().host_path(calls_, path, listings_); });
}

std::string PosixHost::root_of(const std::string& canonical) {
  return drives().root_of(canonical).value_or("/");
}

std::string_view PosixHost::below(const std::string& root, const std::string& found) {
  return std::string_view(found).substr(found.starts_with(root) ? root.size() : 0);
}

void PosixHost::drop(OpenFile& file) {
  if (file.mode == OpenMode::replacement) {
    abandon(calls_, file);
  } else {
    close_descriptor(calls_, file.descriptor);
  }
  if (file.holds_signals) rewrite_hold_.end(calls_);
}

// The calls that need memory (names, listings, the drives, a record) get
// all of it before they change anything on the host, so running out of it
// fails the call and leaves nothing behind.
bool PosixHost::drive_present(char drive) {
  return unless_out_of_memory(false, [&] { return drives().root(drive).has_value(); });
}

std::optional<std::string> PosixHost::current_directory(char drive) {
  return unless_out_of_memory(std::optional<std::string>(),
                              [&] { return drives().current_directory(calls_, drive); });
}

namespace {

// The status of a file just opened; when it cannot be had, the file is
// closed again.
Outcome<struct stat> status_of_opened(const PosixCalls& calls, int descriptor) {
  struct stat status {};
  if (calls.fstat(descriptor, &status) == 0) return {status};
  const Failure failure = failure_of(errno);
  close_descriptor(calls, descriptor);
  return {{}, failure};
}

}  // namespace

Outcome<FileHandle> PosixHost::open_read(const std::string& path) {
  forget_failure();
  if (!records_.make_room()) return {{}, Failure::out_of_memory};
  const Outcome<std::string> found = find(path);
  if (found.failure != Failure::none) return {{}, found.failure};
  const PosixCalls& calls = calls_;
  Location location;
  const Outcome<int> opened = unless_out_of_memory(Outcome<int>{-1, Failure::out_of_memory}, [&] {
    const std::string root = root_of(path);
    return open_resolved(calls, root, below(root, found.value), O_RDONLY | O_CLOEXEC, location);
  });
  if (!opened.ok()) return {{}, opened.failure};
  const int descriptor = opened.value;
  remember_location(path, location);

  const Outcome<struct stat> status = status_of_opened(calls, descriptor);
  if (!status.ok()) return {{}, status.failure};
  // The host opens a directory for reading as it does a file; here a
  // directory is refused like any file that cannot be read.
  if (S_ISDIR(status.value.st_mode)) {
    close_descriptor(calls, descriptor);
    return {{}, failure_of(EISDIR)};  // access_denied, in the system's words
  }
  const bool regular = S_ISREG(status.value.st_mode);
  // Advice only: a file system that takes none reads the file all the same.
  if (regular) calls.fadvise(descriptor, 0, 0, POSIX_FADV_SEQUENTIAL);
  return {records_.add(
      OpenFile{.descriptor = descriptor,
               .regular = regular,
               .size = regular ? static_cast<std::uint64_t>(status.value.st_size) : 0})};
}

Failure PosixHost::create(const std::string& path) {
  forget_failure();
  // Looked up afresh, and listed afresh once the new entry is there.
  listings_.clear();
  const Outcome<std::string> found = find(path);
  if (found.failure == Failure::none) return Failure::none;  // there already: left alone
  if (found.failure != Failure::not_found) return found.failure;
  const PosixCalls& calls = calls_;
  // Made where a rewrite would go, under the same rules for links.
  Location fresh;
  const Outcome<const Location*> location = location_of(path, fresh, &found.value);
  if (!location.ok()) return location.failure;
  int descriptor = -1;
  do {
    descriptor = calls.openat(location.value->directory, location.value->name.c_str(),
                              O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
  } while (descriptor < 0 && errno == EINTR);
  const int error = errno;
  close_location(calls, fresh);
  listings_.clear();
  if (descriptor < 0) return error == EEXIST ? Failure::none : creation_failure_of(error);
  return close_descriptor(calls, descriptor);
}

Outcome<FileHandle> PosixHost::open_write(const std::string& path) {
  forget_failure();
  if (!records_.make_room()) return {{}, Failure::out_of_memory};
  Location fresh;
  const Outcome<const Location*> location = location_of(path, fresh);
  if (!location.ok()) return {{}, location.failure};
  const PosixCalls& calls = calls_;

  // Opened as for writing in place, so that a read-only file, a read-only
  // medium or a directory is refused here, for the same reasons as ever.
  Outcome<Target> target = open_target(calls, *location.value);
  close_location(calls, fresh);
  if (!target.ok()) return {{}, target.failure};
  OpenFile in_place{.descriptor = target.value.descriptor,
                    .mode = OpenMode::in_place,
                    .regular = S_ISREG(target.value.status.st_mode)};
  // A rename would put a plain file where a device or pipe was.
  if (!in_place.regular) {
    target.value.descriptor = -1;
    close_target(calls, target.value);
    return {records_.add(std::move(in_place))};
  }

  // From here until the file is closed, a signal that would end the process
  // waits: it could otherwise leave a new file half made beside the target,
  // or the target half written in place.
  rewrite_hold_.begin(calls);
  Outcome<std::optional<OpenFile>> replacement = make_replacement(calls, target.value);
  if (replacement.ok() && !replacement.value) {
    in_place.holds_signals = true;
    return {records_.add(std::move(in_place))};
  }
  close_target(calls, target.value);  // it served to check the target
  if (!replacement.ok()) {
    rewrite_hold_.end(calls);
    return {{}, replacement.failure};
  }
  replacement.value->holds_signals = true;
  return {records_.add(std::move(*replacement.value))};
}

Failure PosixHost::check_write(const std::string& path) {
  Location fresh;
  const Outcome<const Location*> location = location_of(path, fresh);
  if (!location.ok()) return location.failure;
  const Failure failure = check_target(calls_, *location.value);
  close_location(calls_, fresh);
  return failure;
}

// The rewrite of a file goes where its reading went: to the directory and
// name its path resolved to then, never to the path resolved anew. A path
// never read is resolved now, from where find() finds it (`found`, when the
// caller has looked already), into `fresh`, which the caller closes.
Outcome<const Location*> PosixHost::location_of(const std::string& path, Location& fresh,
                                                const std::string* found) {
  if (const auto read = read_locations_.find(path); read != read_locations_.end()) {
    return {&read->second};
  }
  Outcome<std::string> looked;
  if (found == nullptr) {
    looked = find(path);
    if (looked.failure != Failure::none) return {nullptr, looked.failure};
    found = &looked.value;
  }
  Outcome<Location> resolved =
      unless_out_of_memory(Outcome<Location>{{}, Failure::out_of_memory}, [&] {
        const std::string root = root_of(path);
        return resolve(calls_, root, below(root, *found));
      });
  if (!resolved.ok()) return {nullptr, resolved.failure};
  fresh = std::move(resolved.value);
  return {&fresh};
}

// The first reading of a path is the one its rewrite follows.
void PosixHost::remember_location(const std::string& path, Location& location) {
  const bool kept = unless_out_of_memory(
      false, [&] { return read_locations_.try_emplace(path, std::move(location)).second; });
  if (!kept) close_location(calls_, location);
}

Outcome<std::size_t> PosixHost::read(FileHandle file, char* buffer, std::size_t size) {
  forget_failure();
  OpenFile* record = records_.get(file);
  if (record == nullptr) return {0, Failure::other};
  return read_retrying(calls_, record->descriptor, buffer, size);
}

bool PosixHost::may_read_ahead(FileHandle file) {
  const OpenFile* record = records_.get(file);
  return record != nullptr && record->regular;
}

std::uint64_t PosixHost::size_at_opening(FileHandle file) {
  const OpenFile* record = records_.get(file);
  return record != nullptr && record->mode == OpenMode::read ? record->size : 0;
}

Outcome<std::size_t> PosixHost::read_at(FileHandle file, std::uint64_t offset, char* buffer,
                                        std::size_t size) {
  forget_failure();
  const OpenFile* record = records_.get(file);
  if (record == nullptr) return {0, Failure::other};
  for (;;) {
    const ssize_t got = calls_.pread(record->descriptor, buffer, size, static_cast<off_t>(offset));
    if (got >= 0) return {static_cast<std::size_t>(got)};
    if (errno != EINTR) return {0, failure_of(errno)};
  }
}

// Clean pages dropped here are not freed again when the file is replaced;
// the call fails only where the advice would not apply, which changes nothing.
void PosixHost::forget_cached(FileHandle file, std::uint64_t offset, std::uint64_t size) {
  const OpenFile* record = records_.get(file);
  if (record == nullptr || record->mode != OpenMode::read) return;
  calls_.fadvise(record->descriptor, static_cast<off_t>(offset), static_cast<off_t>(size),
                 POSIX_FADV_DONTNEED);
}

Outcome<std::size_t> PosixHost::write(FileHandle file, std::string_view bytes) {
  forget_failure();
  OpenFile* record = records_.get(file);
  if (record == nullptr) return {0, Failure::other};
  std::size_t taken = 0;
  while (taken < bytes.size()) {
    const ssize_t put =
        calls_.write(record->descriptor, bytes.data() + taken, bytes.size() - taken);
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
  forget_failure();
  OpenFile* record = records_.get(file);
  if (record == nullptr) return Failure::other;
  if (!record->regular) return Failure::none;  // a device or pipe holds nothing to cut
  const PosixCalls& calls = calls_;
  const off_t position = calls.lseek(record->descriptor, 0, SEEK_CUR);
  if (position < 0) return record->broken = failure_of(errno);
  while (calls.ftruncate(record->descriptor, position) != 0) {
    if (errno != EINTR) return record->broken = failure_of(errno);
  }
  return Failure::none;
}

Failure PosixHost::close(FileHandle file) {
  forget_failure();
  unconfirmed_.reset();
  std::optional<OpenFile> record = records_.release(file);
  if (!record) return Failure::other;
  const Failure failure = finish(*record);
  if (record->holds_signals) rewrite_hold_.end(calls_);
  if (record->unconfirmed_error != 0) {
    unconfirmed_ = UnconfirmedCommit{std::move(record->left_beside), record->laid_beside};
    keep_unconfirmed(calls_, *record);
  }
  return failure;
}

std::optional<UnconfirmedCommit> PosixHost::unconfirmed_commit() {
  if (!unconfirmed_) return std::nullopt;
  const bool laid = unconfirmed_->laid;
  return unless_out_of_memory(std::optional<UnconfirmedCommit>(UnconfirmedCommit{{}, laid}), [&] {
    return std::optional<UnconfirmedCommit>(
        UnconfirmedCommit{plain_ascii(std::string_view(unconfirmed_->beside)), laid});
  });
}

Failure PosixHost::finish(OpenFile& file) const {
  const PosixCalls& calls = calls_;
  if (file.mode == OpenMode::replacement) return commit(calls, file);
  Failure failure = Failure::none;
  if (file.mode == OpenMode::in_place && file.regular && calls.fsync(file.descriptor) != 0) {
    failure = failure_of(errno);
  }
  const Failure closed = close_descriptor(calls, file.descriptor);
  return failure != Failure::none ? failure : closed;
}

void PosixHost::discard(FileHandle file) {
  std::optional<OpenFile> record = records_.release(file);
  if (record) drop(*record);
}

// A missing file or directory has the name a new one would get.
std::optional<std::string> PosixHost::host_name(const std::string& path) {
  const Outcome<std::string> found = find(path);
  if (found.value.empty()) return std::nullopt;
  return unless_out_of_memory(std::optional<std::string>(), [&] {
    return std::optional<std::string>(plain_ascii(std::string_view(found.value)));
  });
}

std::optional<std::string> PosixHost::failure_message() {
  const int error = last_failure();
  if (error == 0) return std::nullopt;
  if (!last_failure_words().empty()) {
    return unless_out_of_memory(std::optional<std::string>(), [&] {
      return std::optional<std::string>(plain_ascii(last_failure_words()));
    });
  }
  const char* words = calls_.strerror(error);
  if (words == nullptr) return std::nullopt;
  return unless_out_of_memory(std::optional<std::string>(), [&] {
    return std::optional<std::string>(plain_ascii(std::string_view(words)));
  });
}

}  // namespace tarvolt::platform
