#include "platform/windows/windows_replacement.h"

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

constexpr DWORD any_sharing = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;

// Made exclusively, and shared with no one until the commit but for the
// look of deletable_by_name(). With DELETE too: a directory may let files be
// made but not deleted, and then only the handle that made a file may
// remove it. Gives false when the directory takes no new file. A new name
// is no file that anyone else can hold yet, so no try is made again.
Outcome<bool> create_temporary(const WindowsCalls& calls, OpenFile& file, DWORD attributes) {
  for (int attempt = 0; attempt < name_attempts; ++attempt) {
    const Failure named = unpredictable_name(calls, file.target, file.temporary);
    if (named != Failure::none) return {false, named};
    file.handle = calls.create_file(file.temporary.c_str(), GENERIC_WRITE | DELETE,
                                    FILE_SHARE_DELETE, nullptr, CREATE_NEW, attributes, nullptr);
    if (file.handle != INVALID_HANDLE_VALUE) return {true};
    const DWORD error = GetLastError();
    if (error == ERROR_ACCESS_DENIED) return {false};
    if (error != ERROR_FILE_EXISTS && error != ERROR_ALREADY_EXISTS) {
      return {false, creation_failure_of(error)};
    }
  }
  return {false, Failure::other};
}

// Whether the temporary file may be deleted by its name, as ReplaceFileW
// must to rename it and DeleteFileW to remove it: a directory that lets
// files be made but not deleted grants that to no handle but the one that
// made the file, and ReplaceFileW would be refused at every commit. No one
// else can hold the file yet, so a refusal is the directory's.
Outcome<bool> deletable_by_name(const WindowsCalls& calls, const OpenFile& file) {
  HANDLE handle = calls.create_file(file.temporary.c_str(), DELETE, any_sharing, nullptr,
                                    OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (handle != INVALID_HANDLE_VALUE) {
    close_file(calls, handle);
    return {true};
  }
  const DWORD error = GetLastError();
  if (error == ERROR_ACCESS_DENIED) return {false};
  return {false, failure_of(error)};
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

// Removes a file of the rewrite by its name; where that still fails after
// the tries, once more through a handle opened for deletion alone. A file
// that is gone already counts as removed.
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

// Whether ReplaceFileW failed for want of support (a file system or a
// redirector without it) rather than for the files themselves.
bool unsupported(DWORD error) {
  return error == ERROR_INVALID_FUNCTION || error == ERROR_NOT_SUPPORTED ||
         error == ERROR_INVALID_PARAMETER || error == ERROR_CALL_NOT_IMPLEMENTED;
}

enum class Placed : std::uint8_t { moved, name_taken, failed };

// Moves `from` to the target's name unless that name holds a file already:
// this never takes the place of anything.
Placed put_in_the_name(const WindowsCalls& calls, const std::wstring& from, const OpenFile& file) {
  if (tried_while_held(
          calls,
          [&] {
            return calls.move_file_ex(from.c_str(), file.target.c_str(), MOVEFILE_WRITE_THROUGH) !=
                   0;
          },
          held_or_refused)) {
    return Placed::moved;
  }
  const DWORD error = GetLastError();
  return error == ERROR_ALREADY_EXISTS || error == ERROR_FILE_EXISTS ? Placed::name_taken
                                                                     : Placed::failed;
}

// After a failed replacement the new content is under the temporary name,
// and the old one under the target's name or, where ReplaceFileW got half
// way (ERROR_UNABLE_TO_MOVE_REPLACEMENT_2), under the kept name. The old
// content goes back first; where it cannot, the new content takes the empty
// name, and the run has done its work after all. Neither copy is removed
// before the name holds the other; with the name still empty both stay.
Failure settle(const WindowsCalls& calls, OpenFile& file, Failure failure) {
  const Placed old_content = put_in_the_name(calls, file.kept, file);
  if (old_content != Placed::failed) {
    remove_file(calls, file.temporary);
    return failure;
  }
  const Placed new_content = put_in_the_name(calls, file.temporary, file);
  if (new_content == Placed::moved) {
    remove_file(calls, file.kept);
    return Failure::none;
  }
  if (new_content == Placed::name_taken ||
      calls.get_file_attributes(file.target.c_str()) != INVALID_FILE_ATTRIBUTES) {
    remove_file(calls, file.temporary);
  }
  return failure;
}

// Where the file system has no ReplaceFileW, the temporary file is moved
// over the target; it was made with the target's attributes, and its
// security is the directory's, as that of any new file there.
Failure move_over(const WindowsCalls& calls, OpenFile& file) {
  if (tried_while_held(
          calls,
          [&] {
            return calls.move_file_ex(file.temporary.c_str(), file.target.c_str(),
                                      MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH) != 0;
          },
          held_or_refused)) {
    return Failure::none;
  }
  return settle(calls, file, failure_of(GetLastError()));
}

// ReplaceFileW keeps the target's security, attributes and streams and moves
// its old content to the kept name on the way. It is tried again only on
// the errors after which it documents both files under their own names;
// the make of the target checked that it may be deleted and the temporary
// file that it may be renamed, so a refusal here is most likely a hold.
Failure replace(const WindowsCalls& calls, OpenFile& file) {
  if (tried_while_held(
          calls,
          [&] {
            return calls.replace_file(file.target.c_str(), file.temporary.c_str(),
                                      file.kept.c_str(), 0, nullptr, nullptr) != 0;
          },
          held_or_refused)) {
    remove_file(calls, file.kept);
    return Failure::none;
  }
  const DWORD error = GetLastError();
  if (unsupported(error)) return move_over(calls, file);
  // The old content could not give up its name: in use or refused.
  return settle(
      calls, file,
      error == ERROR_UNABLE_TO_REMOVE_REPLACED ? Failure::access_denied : failure_of(error));
}

}  // namespace

Outcome<std::optional<OpenFile>> make_replacement(const WindowsCalls& calls, std::wstring target,
                                                  DWORD attributes) {
  OpenFile file{.mode = OpenMode::replacement, .target = std::move(target)};
  const std::size_t slash = file.target.rfind(L'\\');
  file.temporary.reserve(slash + 1 + hidden_name_room);
  file.kept.reserve(slash + 1 + hidden_name_room);
  remove_leftovers(calls, file.target);

  const Outcome<bool> created = create_temporary(
      calls, file,
      (attributes & kept_attributes) != 0 ? attributes & kept_attributes : FILE_ATTRIBUTE_NORMAL);
  if (!created.ok()) return {std::nullopt, created.failure};
  // A directory that takes no new file, or none that could take the
  // target's place, while the file itself may be written, leaves writing in
  // place as the only way to update the file.
  if (!created.value) return {std::nullopt};
  const Outcome<bool> deletable = deletable_by_name(calls, file);
  if (deletable.ok() && deletable.value) return {std::move(file)};
  abandon(calls, file);
  return {std::nullopt, deletable.failure};
}

Failure commit(const WindowsCalls& calls, OpenFile& file) {
  Failure failure = flush(calls, file);
  if (failure != Failure::none) {
    abandon(calls, file);
    return failure;
  }
  failure = close_file(calls, file.handle);
  file.handle = INVALID_HANDLE_VALUE;
  if (failure == Failure::none) failure = unpredictable_name(calls, file.target, file.kept);
  if (failure == Failure::none) return replace(calls, file);
  remove_file(calls, file.temporary);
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
