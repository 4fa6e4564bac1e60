#include "platform/windows/windows_replacement.h"

#include <cstddef>

#include "platform/windows/windows_copy_in_place.h"
#include "platform/windows/windows_dacl.h"
#include "platform/windows/windows_failure.h"
#include "platform/windows/windows_held_files.h"
#include "platform/windows/windows_hidden_names.h"

namespace tarvolt::platform {

namespace {

// A name is tried afresh only when it is taken already; this many taken
// unpredictable names in a row are no coincidence.
constexpr int name_attempts = 8;

// The attributes a replacement takes over; read-only is not among them, as
// a read-only file is never opened for writing.
constexpr DWORD kept_attributes = FILE_ATTRIBUTE_ARCHIVE | FILE_ATTRIBUTE_HIDDEN |
                                  FILE_ATTRIBUTE_SYSTEM | FILE_ATTRIBUTE_NOT_CONTENT_INDEXED;

// Made exclusively, hidden, and shared with no one but a rename by name
// where the file system renames no handle. With DELETE too: a directory may
// let files be made but not deleted, and then only the handle that made a
// file may rename or remove it; with WRITE_DAC for the target's DACL, and
// with reading for a copy in place where the rename stays refused. Gives
// false when the directory takes no new file. A new name is no file that
// anyone else can hold yet, so no try is made again.
Outcome<bool> create_temporary(const WindowsCalls& calls, OpenFile& file) {
  for (int attempt = 0; attempt < name_attempts; ++attempt) {
    const Failure named = unpredictable_name(calls, file.target, file.temporary);
    if (named != Failure::none) return {false, named};
    file.handle =
        calls.create_file(file.temporary.c_str(), GENERIC_READ | GENERIC_WRITE | DELETE | WRITE_DAC,
                          FILE_SHARE_DELETE, nullptr, CREATE_NEW, FILE_ATTRIBUTE_HIDDEN, nullptr);
    if (file.handle != INVALID_HANDLE_VALUE) return {true};
    const DWORD error = GetLastError();
    if (error == ERROR_ACCESS_DENIED) return {false};
    if (error != ERROR_FILE_EXISTS && error != ERROR_ALREADY_EXISTS) {
      return {false, creation_failure_of(error)};
    }
  }
  return {false, Failure::other};
}

// Marks the file behind a handle with DELETE access for deletion at its close.
bool mark_for_deletion(const WindowsCalls& calls, HANDLE handle) {
  FILE_DISPOSITION_INFO disposition{.DeleteFile = TRUE};
  return calls.set_file_information_by_handle(handle, FileDispositionInfo, &disposition,
                                              sizeof disposition) != 0;
}

bool gone(DWORD error) {
  return error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND;
}

// Removes the temporary file by its name, where its handle could not; where
// that still fails after the tries, once more through a handle opened for
// deletion alone. A file that is gone already counts as removed.
void remove_file(const WindowsCalls& calls, const std::wstring& name) {
  if (tried_while_held(
          calls, [&] { return calls.delete_file(name.c_str()) != 0; }, held_or_refused) ||
      gone(GetLastError())) {
    return;
  }
  HANDLE handle = calls.create_file(name.c_str(), DELETE, any_sharing, nullptr, OPEN_EXISTING,
                                    FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
  if (handle == INVALID_HANDLE_VALUE) return;
  mark_for_deletion(calls, handle);
  close_file(calls, handle);
}

Failure flush(const WindowsCalls& calls, const OpenFile& file) {
  if (file.broken != Failure::none) return file.broken;
  if (calls.flush_file_buffers(file.handle) == 0) return failure_of(GetLastError());
  return Failure::none;
}

// The target's attributes and creation time, given last, as the file is
// hidden until it takes the name. Its other times are those of the writing.
Failure take_the_targets_look(const WindowsCalls& calls, const OpenFile& file) {
  FILE_BASIC_INFO basic{};
  basic.CreationTime.LowPart = file.created.dwLowDateTime;
  basic.CreationTime.HighPart = static_cast<LONG>(file.created.dwHighDateTime);
  basic.FileAttributes = file.attributes;
  if (calls.set_file_information_by_handle(file.handle, FileBasicInfo, &basic, sizeof basic) != 0) {
    return Failure::none;
  }
  return failure_of(GetLastError());
}

// The ways to rename the new file over the target, best first.
enum class Rename : std::uint8_t { posix, replacing, by_name };

// One rename of the new file over the target, through its handle. With
// POSIX semantics (Windows 10 1607 and later, on NTFS) the name moves even
// while others hold the old file open, when they share its deletion; on a
// Windows or a file system without them, any opening of the old file
// refuses it, and the try is made again while that lasts. Where no handle
// can be renamed, the file is moved over by its name. Either way the name
// holds the old file or the new one at every moment.
bool rename_over(const WindowsCalls& calls, OpenFile& file, Rename& way) {
  auto* request = reinterpret_cast<FILE_RENAME_INFO*>(file.rename_request.data());
  const auto size = static_cast<DWORD>(file.rename_request.size() * sizeof(std::uint64_t));
  if (way == Rename::posix) {
    request->Flags = FILE_RENAME_FLAG_REPLACE_IF_EXISTS | FILE_RENAME_FLAG_POSIX_SEMANTICS;
    if (calls.set_file_information_by_handle(file.handle, file_rename_info_ex, request, size) !=
        0) {
      return true;
    }
    if (!unsupported(GetLastError())) return false;
    way = Rename::replacing;
  }
  if (way == Rename::replacing) {
    request->Flags = 0;
    request->ReplaceIfExists = TRUE;
    if (calls.set_file_information_by_handle(file.handle, FileRenameInfo, request, size) != 0) {
      return true;
    }
    if (!unsupported(GetLastError())) return false;
    way = Rename::by_name;
  }
  return calls.move_file_ex(file.temporary.c_str(), file.target.c_str(),
                            MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH) != 0;
}

// Closes the new file and leaves it where it is: under the name, or beside
// it. Its content is on the disk already: a failed close loses nothing.
void keep(const WindowsCalls& calls, OpenFile& file) {
  close_file(calls, file.handle);
  file.handle = INVALID_HANDLE_VALUE;
}

// Builds the rename's request beforehand, so that the commit needs no memory.
void prepare_rename(OpenFile& file) {
  const std::size_t name_bytes = file.target.size() * sizeof(wchar_t);
  const std::size_t bytes = offsetof(FILE_RENAME_INFO, FileName) + name_bytes + sizeof(wchar_t);
  file.rename_request.assign((bytes + sizeof(std::uint64_t) - 1) / sizeof(std::uint64_t), 0);
  auto* request = reinterpret_cast<FILE_RENAME_INFO*>(file.rename_request.data());
  request->FileNameLength = static_cast<DWORD>(name_bytes);
  file.target.copy(request->FileName, file.target.size());
}

}  // namespace

Outcome<std::optional<OpenFile>> make_replacement(const WindowsCalls& calls, HANDLE target,
                                                  std::wstring path,
                                                  const BY_HANDLE_FILE_INFORMATION& information) {
  OpenFile file{.mode = OpenMode::replacement,
                .target = std::move(path),
                .attributes = (information.dwFileAttributes & kept_attributes) != 0
                                  ? information.dwFileAttributes & kept_attributes
                                  : FILE_ATTRIBUTE_NORMAL,
                .created = information.ftCreationTime};
  const std::size_t slash = file.target.rfind(L'\\');
  file.temporary.reserve(slash + 1 + hidden_name_room);
  prepare_rename(file);
  remove_leftovers(calls, file.target);
  Dacl dacl;
  const Failure read = dacl.take_from(calls, target);
  if (read != Failure::none) return {std::nullopt, read};

  const Outcome<bool> created = create_temporary(calls, file);
  if (!created.ok()) return {std::nullopt, created.failure};
  // A directory that takes no new file, while the file itself may be
  // written, leaves writing in place as the only way to update the file.
  if (!created.value) return {std::nullopt};
  // Given at once, so that the new content is never more open to others
  // than the old.
  const Failure given = dacl.give_to(calls, file.handle);
  if (given == Failure::none) return {std::move(file)};
  abandon(calls, file);
  return {std::nullopt, given};
}

// A rename that another program's hold keeps refusing gives way to a write
// in place; any other failure leaves the old content under the name. The
// temporary file goes with its handle, but where a write in place that
// had begun failed: the old file may then hold part of the new content,
// and the temporary file is the one whole copy of it.
Failure commit(const WindowsCalls& calls, OpenFile& file) {
  Failure failure = flush(calls, file);
  if (failure == Failure::none) failure = take_the_targets_look(calls, file);
  if (failure == Failure::none) {
    Rename way = Rename::posix;
    if (tried_while_held(
            calls, [&] { return rename_over(calls, file, way); }, held_or_refused)) {
      keep(calls, file);
      return Failure::none;
    }
    const DWORD error = GetLastError();
    if (!held_or_refused(error)) {
      failure = failure_of(error);
    } else if (const Outcome<bool> copied = write_in_place(calls, file); copied.ok()) {
      failure = Failure::none;
    } else if (copied.value) {
      keep(calls, file);
      return copied.failure;
    } else {
      failure = copied.failure;
    }
  }
  abandon(calls, file);
  return failure;
}

// Through the handle where it is still open, which may delete the file
// wherever it was made.
void abandon(const WindowsCalls& calls, OpenFile& file) {
  if (file.handle != INVALID_HANDLE_VALUE) {
    const bool marked = mark_for_deletion(calls, file.handle);
    close_file(calls, file.handle);
    file.handle = INVALID_HANDLE_VALUE;
    if (marked) return;
  }
  remove_file(calls, file.temporary);
}

}  // namespace tarvolt::platform
