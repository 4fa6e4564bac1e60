#include "platform/windows/windows_files.h"

#include <array>
#include <new>
#include <string_view>

#include "platform/out_of_memory.h"
#include "platform/plain_ascii.h"
#include "platform/windows/windows_copy_in_place.h"
#include "platform/windows/windows_extended_path.h"
#include "platform/windows/windows_failure.h"
#include "platform/windows/windows_held_files.h"
#include "platform/windows/windows_host.h"
#include "platform/windows/windows_replacement.h"
#include "platform/windows/windows_rewrite_hold.h"
#include "platform/windows/windows_wide_text.h"

namespace tarvolt::platform {

Failure close_file(const WindowsCalls& calls, HANDLE handle) {
  if (calls.close_handle(handle) != 0) return Failure::none;
  return failure_of(GetLastError());
}

std::optional<DWORD> write_whole(const WindowsCalls& calls, HANDLE handle, std::string_view bytes,
                                 std::size_t& taken, std::optional<std::uint64_t> offset) {
  taken = 0;
  while (taken < bytes.size()) {
    OVERLAPPED at = at_offset(offset.value_or(0) + taken);
    DWORD put = 0;
    if (calls.write_file(handle, bytes.data() + taken, transfer_size(bytes.size() - taken), &put,
                         offset ? &at : nullptr) == 0) {
      return GetLastError();
    }
    if (put == 0) return DWORD{NO_ERROR};
    taken += put;
  }
  return std::nullopt;
}

HANDLE open_shared(const WindowsCalls& calls, const std::wstring& path, DWORD access, DWORD flags) {
  HANDLE handle = INVALID_HANDLE_VALUE;
  tried_while_held(
      calls,
      [&] {
        handle = calls.create_file(path.c_str(), access, any_sharing, nullptr, OPEN_EXISTING, flags,
                                   nullptr);
        return handle != INVALID_HANDLE_VALUE;
      },
      held);
  return handle;
}

WindowsHost::WindowsHost() : WindowsHost(WindowsCalls{}) {}

WindowsHost::WindowsHost(WindowsCalls calls) : calls_(std::move(calls)) {}

WindowsHost::~WindowsHost() {
  wait_for_threads();
  records_.drop_all([this](OpenFile& file) { drop(file); });
}

const WindowsDrives& WindowsHost::drives() {
  if (!drives_) drives_ = WindowsDrives::from_environment(calls_);
  return *drives_;
}

Outcome<std::wstring> WindowsHost::find(const std::string& path) {
  return unless_out_of_memory(Outcome<std::wstring>{L"", Failure::out_of_memory},
                              [&] { return drives().host_path(calls_, path); });
}

namespace {

// A file written in place on a disk holds the writing turn while open.
bool writes_in_turn(const OpenFile& file) {
  return file.mode == OpenMode::in_place && file.disk;
}

// The threads' own handles of a file, which only ever read it.
void close_readers(const WindowsCalls& calls, OpenFile& file) {
  for (HANDLE& reader : file.readers) {
    if (reader != nullptr && reader != INVALID_HANDLE_VALUE) close_file(calls, reader);
    reader = nullptr;
  }
}

}  // namespace

void WindowsHost::drop(OpenFile& file) const {
  close_readers(calls_, file);
  if (file.mode == OpenMode::replacement) {
    abandon(calls_, file);
  } else {
    if (writes_in_turn(file)) end_writing_turn(calls_, file.handle);
    close_file(calls_, file.handle);
  }
  if (file.holds_close_events) end_rewrite();
}

bool WindowsHost::drive_present(char drive) {
  return unless_out_of_memory(false, [&] { return drives().root(drive).has_value(); });
}

std::optional<std::string> WindowsHost::current_directory(char drive) {
  return unless_out_of_memory(std::optional<std::string>(),
                              [&] { return drives().current_directory(calls_, drive); });
}

namespace {

// Whether the file just opened is a file on a disk rather than a device or a
// pipe; nothing (and the file closed again) when that cannot be told.
Outcome<bool> on_disk(const WindowsCalls& calls, HANDLE handle) {
  SetLastError(NO_ERROR);
  const DWORD type = calls.get_file_type(handle);
  const DWORD error = GetLastError();
  if (type == FILE_TYPE_UNKNOWN && error != NO_ERROR) {
    close_file(calls, handle);
    return {false, failure_of(error)};
  }
  return {type == FILE_TYPE_DISK};
}

// The path of the file behind `handle`, symbolic links and junctions on the
// way resolved, which is the file a replacement must take the place of.
std::optional<std::wstring> final_path(const WindowsCalls& calls, HANDLE handle) {
  return filled_text([&](LPWSTR buffer, DWORD size) {
    return calls.get_final_path_name_by_handle(handle, buffer, size,
                                               FILE_NAME_NORMALIZED | VOLUME_NAME_DOS);
  });
}

// Where the final path cannot be had (a RAM disk, a volume without a drive
// letter, under Wine a path of some 260 characters), the path the file was
// opened by, with the file's name as its directory spells it, so that the
// replacement keeps that spelling. Nothing when that name is a symbolic link
// or a junction, or cannot be looked up: the replacement could then not be
// put beside the file it leads to.
std::optional<std::wstring> path_as_opened(const WindowsCalls& calls, const std::wstring& path) {
  WIN32_FIND_DATAW entry{};
  HANDLE found = calls.find_first_file(path.c_str(), FindExInfoBasic, &entry, FindExSearchNameMatch,
                                       nullptr, 0);
  if (found == INVALID_HANDLE_VALUE) return std::nullopt;
  calls.find_close(found);
  if ((entry.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0) return std::nullopt;
  return path.substr(0, path.rfind(L'\\') + 1) + entry.cFileName;
}

// The replacement of the file behind `handle`, opened as `path`. Every name
// is made before the temporary file exists, so that a lack of memory leaves
// nothing behind.
Outcome<std::optional<OpenFile>> replacement_of(const WindowsCalls& calls, HANDLE handle,
                                                const std::wstring& path,
                                                const BY_HANDLE_FILE_INFORMATION& information) {
  try {
    std::optional<std::wstring> target = final_path(calls, handle);
    if (!target) {
      const Failure failure = failure_of(GetLastError());
      if (failure == Failure::out_of_memory) return {std::nullopt, failure};
      target = path_as_opened(calls, path);
      if (!target) return {std::nullopt};
    }
    return make_replacement(calls, handle, std::move(*target), information);
  } catch (const std::bad_alloc&) {
    return {std::nullopt, Failure::out_of_memory};
  }
}

// The target opened for writing, and for deleting too where that is granted,
// as a replacement needs it.
struct Target {
  HANDLE handle = INVALID_HANDLE_VALUE;
  bool deletable = false;
};

// Where deleting is refused, for sharing (another program holds the file
// open without sharing its deletion, as the C runtime's fopen does) or for
// access (a file or a directory that forbids it), while writing is granted,
// the file can only be written in place. A holder is waited for first, as
// long as any hold is; one that stays has had its time, and the opening for
// writing alone is not waited for again. A read-only file, a directory or a
// refusal stays what it is, and its failure comes at once.
Outcome<Target> open_target(const WindowsCalls& calls, const std::wstring& path) {
  HANDLE handle = open_shared(calls, path, GENERIC_WRITE | DELETE);
  if (handle != INVALID_HANDLE_VALUE) return {{.handle = handle, .deletable = true}};
  const DWORD error = GetLastError();
  if (error != ERROR_SHARING_VIOLATION && error != ERROR_ACCESS_DENIED) {
    return {{}, failure_of(error)};
  }
  handle = held(error) ? calls.create_file(path.c_str(), GENERIC_WRITE, any_sharing, nullptr,
                                           OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr)
                       : open_shared(calls, path, GENERIC_WRITE);
  if (handle == INVALID_HANDLE_VALUE) return {{}, failure_of(GetLastError())};
  return {{.handle = handle}};
}

// What Windows tells of a file opened for writing, or the failure that
// writing it meets. Windows refuses a read-only file for writing; Wine run
// by root grants it where deletion is asked for too.
Outcome<BY_HANDLE_FILE_INFORMATION> writable_file(const WindowsCalls& calls, HANDLE handle) {
  BY_HANDLE_FILE_INFORMATION information{};
  if (calls.get_file_information_by_handle(handle, &information) == 0) {
    return {{}, failure_of(GetLastError())};
  }
  if ((information.dwFileAttributes & FILE_ATTRIBUTE_READONLY) != 0) {
    return {{}, Failure::access_denied};
  }
  return {information};
}

// The file opened for writing in place, once it has its writing turn.
Outcome<OpenFile> in_turn(const WindowsCalls& calls, OpenFile file) {
  if (take_writing_turn(calls, file.handle)) return {std::move(file)};
  const Failure failure = failure_of(GetLastError());
  close_file(calls, file.handle);
  return {{}, failure};
}

// The record of the file at `path` opened for writing: a replacement where
// one can take the file's place unnoticed, the file itself otherwise.
Outcome<OpenFile> writing_record(const WindowsCalls& calls, const std::wstring& path) {
  const Outcome<Target> target = open_target(calls, path);
  if (!target.ok()) return {{}, target.failure};
  HANDLE handle = target.value.handle;
  const Outcome<bool> disk = on_disk(calls, handle);
  if (!disk.ok()) return {{}, disk.failure};
  OpenFile in_place{.handle = handle, .mode = OpenMode::in_place, .disk = disk.value};
  if (!in_place.disk) return {std::move(in_place)};

  // Only a file with a single name can be replaced unnoticed: a replacement
  // would leave a second hard link with the old content. Nor can one that
  // may not be deleted, as its replacement moves it aside.
  const Outcome<BY_HANDLE_FILE_INFORMATION> writable = writable_file(calls, handle);
  if (!writable.ok()) {
    close_file(calls, handle);
    return {{}, writable.failure};
  }
  const BY_HANDLE_FILE_INFORMATION& information = writable.value;
  if (information.nNumberOfLinks != 1 || !target.value.deletable) {
    return in_turn(calls, std::move(in_place));
  }
  Outcome<std::optional<OpenFile>> replacement = replacement_of(calls, handle, path, information);
  if (replacement.ok() && !replacement.value) return in_turn(calls, std::move(in_place));
  close_file(calls, handle);  // it served to check the target, and would stand in the way
  if (!replacement.ok()) return {{}, replacement.failure};
  return {std::move(*replacement.value)};
}

// Whether open_target() would open the file and writing_record() take it,
// asked by an opening for writing alone, closed again at once: an opening
// changes neither the file nor its times. It shares what open_target()
// shares, so that a file another program holds without sharing writing is
// refused here as it is there.
Failure check_target(const WindowsCalls& calls, const std::wstring& path) {
  HANDLE handle = open_shared(calls, path, GENERIC_WRITE);
  if (handle == INVALID_HANDLE_VALUE) return failure_of(GetLastError());
  const Outcome<bool> disk = on_disk(calls, handle);
  if (!disk.ok()) return disk.failure;
  const Failure failure = disk.value ? writable_file(calls, handle).failure : Failure::none;
  close_file(calls, handle);
  return failure;
}

}  // namespace

Outcome<FileHandle> WindowsHost::open_read(const std::string& path) {
  forget_failure();
  if (!records_.make_room()) return {{}, Failure::out_of_memory};
  const Outcome<std::wstring> found = find(path);
  if (!found.ok()) return {{}, found.failure};
  // Others may go on reading, writing, renaming and replacing the file
  // meanwhile, as on the old system, and as another run of this program
  // does; a holder that shares less is waited for as for writing. A
  // directory cannot be opened this way and is refused.
  HANDLE handle = open_shared(calls_, found.value, GENERIC_READ, FILE_FLAG_SEQUENTIAL_SCAN);
  if (handle == INVALID_HANDLE_VALUE) return {{}, failure_of(GetLastError())};
  const Outcome<bool> disk = on_disk(calls_, handle);
  if (!disk.ok()) return {{}, disk.failure};
  // A size that cannot be told only keeps the file from being read in parts.
  LARGE_INTEGER size{};
  if (!disk.value || calls_.get_file_size(handle, &size) == 0 || size.QuadPart < 0) {
    size.QuadPart = 0;
  }
  return {records_.add(OpenFile{
      .handle = handle, .disk = disk.value, .size = static_cast<std::uint64_t>(size.QuadPart)})};
}

Failure WindowsHost::create(const std::string& path) {
  forget_failure();
  Outcome<std::wstring> found = find(path);
  if (!found.ok()) return found.failure;
  // A name the file system has not seen yet is given in lower case.
  std::wstring& name = found.value;
  for (std::size_t i = name.rfind(L'\\') + 1; i < name.size(); ++i) {
    if (name[i] >= L'A' && name[i] <= L'Z') name[i] = static_cast<wchar_t>(name[i] - L'A' + L'a');
  }
  HANDLE handle = calls_.create_file(name.c_str(), GENERIC_WRITE, FILE_SHARE_READ, nullptr,
                                     CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (handle != INVALID_HANDLE_VALUE) return close_file(calls_, handle);
  const DWORD error = GetLastError();
  if (error == ERROR_FILE_EXISTS || error == ERROR_ALREADY_EXISTS) return Failure::none;
  return creation_failure_of(error);
}

Outcome<FileHandle> WindowsHost::open_write(const std::string& path) {
  forget_failure();
  if (!records_.make_room()) return {{}, Failure::out_of_memory};
  const Outcome<std::wstring> found = find(path);
  if (!found.ok()) return {{}, found.failure};
  return open_for_writing(found.value);
}

Failure WindowsHost::check_write(const std::string& path) {
  const Outcome<std::wstring> found = find(path);
  if (!found.ok()) return found.failure;
  return check_target(calls_, found.value);
}

// Opened as for writing in place, so that a read-only file, a read-only
// medium or a directory is refused here, for the same reasons as ever.
Outcome<FileHandle> WindowsHost::open_for_writing(const std::wstring& path) {
  Outcome<OpenFile> record = writing_record(calls_, path);
  if (!record.ok()) return {{}, record.failure};
  // Until it is closed, closing the console waits for it.
  if (record.value.disk) {
    record.value.holds_close_events = true;
    begin_rewrite();
  }
  return {records_.add(std::move(record.value))};
}

Outcome<std::size_t> WindowsHost::read(FileHandle file, char* buffer, std::size_t size) {
  forget_failure();
  const OpenFile* record = records_.get(file);
  if (record == nullptr) return {0, Failure::other};
  DWORD got = 0;
  if (calls_.read_file(record->handle, buffer, transfer_size(size), &got, nullptr) != 0) {
    return {got};
  }
  const DWORD error = GetLastError();
  // A pipe whose writer has gone has come to its end.
  if (error == ERROR_BROKEN_PIPE || error == ERROR_HANDLE_EOF) return {0};
  return {0, failure_of(error)};
}

bool WindowsHost::may_read_ahead(FileHandle file) {
  const OpenFile* record = records_.get(file);
  return record != nullptr && record->disk;
}

std::uint64_t WindowsHost::size_at_opening(FileHandle file) {
  const OpenFile* record = records_.get(file);
  return record != nullptr && record->mode == OpenMode::read ? record->size : 0;
}

// Windows keeps no advice of the kind for a file read through its cache.
void WindowsHost::forget_cached(FileHandle /*file*/, std::uint64_t /*offset*/,
                                std::uint64_t /*size*/) {}

// Windows runs one call at a time on a handle opened for synchronous
// reading, and Wine asks its server at every read given a position: each
// thread the host started reads through a handle of its own, which no other
// thread moves, so that a plain read follows the move to the position. A
// thread whose handle could not be opened, like the program's own, shares
// the first one and reads at the position; ReadFile at an offset moves that
// handle's pointer as well, so read() is not to follow it on the same file.
Outcome<std::size_t> WindowsHost::read_at(FileHandle file, std::uint64_t offset, char* buffer,
                                          std::size_t size) {
  forget_failure();
  OpenFile* record = records_.get(file);
  if (record == nullptr) return {0, Failure::other};
  DWORD got = 0;
  if (HANDLE own = reader_of(*record); own != INVALID_HANDLE_VALUE) {
    LARGE_INTEGER position{};
    position.QuadPart = static_cast<LONGLONG>(offset);
    if (calls_.set_file_pointer(own, position, nullptr, FILE_BEGIN) != 0 &&
        calls_.read_file(own, buffer, transfer_size(size), &got, nullptr) != 0) {
      return {got};
    }
    return {0, failure_of(GetLastError())};
  }
  OVERLAPPED at = at_offset(offset);
  if (calls_.read_file(record->handle, buffer, transfer_size(size), &got, &at) != 0) return {got};
  const DWORD error = GetLastError();
  if (error == ERROR_HANDLE_EOF) return {0};
  return {0, failure_of(error)};
}

// Opened with the first read on the thread; the sharing is the widest, as
// the file's own handle already keeps others to what it allows.
HANDLE WindowsHost::reader_of(OpenFile& file) const {
  if (thread_slot_ == most_threads || file.mode != OpenMode::read) return INVALID_HANDLE_VALUE;
  HANDLE& reader = file.readers[thread_slot_];
  if (reader == nullptr) {
    reader = calls_.reopen_file(file.handle, GENERIC_READ, any_sharing, FILE_FLAG_SEQUENTIAL_SCAN);
    if (reader == nullptr) reader = INVALID_HANDLE_VALUE;
  }
  return reader;
}

Outcome<std::size_t> WindowsHost::write(FileHandle file, std::string_view bytes) {
  forget_failure();
  OpenFile* record = records_.get(file);
  if (record == nullptr) return {0, Failure::other};
  std::size_t taken = 0;
  const std::optional<DWORD> error = write_whole(calls_, record->handle, bytes, taken);
  if (!error) return {taken};
  record->broken = *error == NO_ERROR ? Failure::disk_full : failure_of(*error);
  return {taken, record->broken};
}

Failure WindowsHost::cut(FileHandle file) {
  forget_failure();
  OpenFile* record = records_.get(file);
  if (record == nullptr) return Failure::other;
  if (!record->disk) return Failure::none;  // a device or pipe holds nothing to cut
  if (calls_.set_end_of_file(record->handle) == 0) {
    return record->broken = failure_of(GetLastError());
  }
  return Failure::none;
}

Failure WindowsHost::close(FileHandle file) {
  forget_failure();
  std::optional<OpenFile> record = records_.release(file);
  if (!record) return Failure::other;
  const Failure failure = finish(*record);
  if (record->holds_close_events) end_rewrite();
  return failure;
}

Failure WindowsHost::finish(OpenFile& file) const {
  const WindowsCalls& calls = calls_;
  close_readers(calls, file);
  if (file.mode == OpenMode::replacement) return commit(calls, file);

  Failure failure = Failure::none;
  if (writes_in_turn(file)) {
    if (calls.flush_file_buffers(file.handle) == 0) failure = failure_of(GetLastError());
    end_writing_turn(calls, file.handle);
  }
  const Failure closed = close_file(calls, file.handle);
  return failure != Failure::none ? failure : closed;
}

void WindowsHost::discard(FileHandle file) {
  std::optional<OpenFile> record = records_.release(file);
  if (record) drop(*record);
}

std::optional<std::string> WindowsHost::host_name(const std::string& path) {
  const Outcome<std::wstring> found = find(path);
  if (found.value.empty()) return std::nullopt;
  return unless_out_of_memory(std::optional<std::string>(), [&] {
    return std::optional<std::string>(plain_ascii(std::wstring_view(plain_form(found.value))));
  });
}

// In the system's English where it has it, else in its own language.
std::optional<std::string> WindowsHost::failure_message() {
  const DWORD error = last_failure();
  if (error == 0) return std::nullopt;
  return system_words(calls_, error);
}

}  // namespace tarvolt::platform
