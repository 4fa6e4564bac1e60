#include "platform/windows/windows_replacement.h"

#include "platform/windows/win32_failure.h"

namespace tarvolt::platform {

namespace {

// A name is tried afresh only when it is taken already; this many taken
// unpredictable names in a row are no coincidence.
constexpr int name_attempts = 8;

// The longest hidden name beside a file: a full stop, at most 32 characters
// of the file's name, a full stop and 16 digits.
constexpr std::size_t hidden_name_room = 1 + 32 + 1 + 16;

// The attributes a replacement takes over; read-only is not among them, as
// a read-only file is never opened for writing.
constexpr DWORD kept_attributes = FILE_ATTRIBUTE_ARCHIVE | FILE_ATTRIBUTE_HIDDEN |
                                  FILE_ATTRIBUTE_SYSTEM | FILE_ATTRIBUTE_NOT_CONTENT_INDEXED;

// A name beside `target` that no one can know beforehand: others who may
// write to the directory could otherwise lay a file there under that name
// first. Built in `name`, whose room was made beforehand.
Failure unpredictable_name(const Win32Calls& calls, const std::wstring& target,
                           std::wstring& name) {
  UCHAR random[8];
  if (calls.gen_random(nullptr, random, sizeof random, BCRYPT_USE_SYSTEM_PREFERRED_RNG) < 0) {
    return Failure::other;
  }
  const std::size_t slash = target.rfind(L'\\');
  name.assign(target, 0, slash + 1);
  name += L'.';
  name.append(target, slash + 1, 32);
  name += L'.';
  for (const UCHAR byte : random) {
    name += L"0123456789abcdef"[byte >> 4];
    name += L"0123456789abcdef"[byte & 15];
  }
  return Failure::none;
}

// Made exclusively and shared with no one until the commit. Gives false when
// the directory takes no new file.
Outcome<bool> create_temporary(const Win32Calls& calls, OpenFile& file, DWORD attributes) {
  for (int attempt = 0; attempt < name_attempts; ++attempt) {
    const Failure named = unpredictable_name(calls, file.target, file.temporary);
    if (named != Failure::none) return {false, named};
    file.handle = calls.create_file(file.temporary.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                                    attributes, nullptr);
    if (file.handle != INVALID_HANDLE_VALUE) return {true};
    const DWORD error = GetLastError();
    if (error == ERROR_ACCESS_DENIED) return {false};
    if (error != ERROR_FILE_EXISTS && error != ERROR_ALREADY_EXISTS) {
      return {false, creation_failure_of_win32(error)};
    }
  }
  return {false, Failure::other};
}

Failure flush_and_close(const Win32Calls& calls, OpenFile& file) {
  Failure failure = file.broken;
  if (failure == Failure::none && calls.flush_file_buffers(file.handle) == 0) {
    failure = failure_of_win32(GetLastError());
  }
  const Failure closed = close_file(calls, file.handle);
  file.handle = INVALID_HANDLE_VALUE;
  return failure != Failure::none ? failure : closed;
}

// Whether ReplaceFileW failed for want of support (a file system or a
// redirector without it) rather than for the files themselves.
bool unsupported(DWORD error) {
  return error == ERROR_INVALID_FUNCTION || error == ERROR_NOT_SUPPORTED ||
         error == ERROR_INVALID_PARAMETER || error == ERROR_CALL_NOT_IMPLEMENTED;
}

// ReplaceFileW keeps the target's security, attributes and streams and moves
// its old content to the kept name on the way; a failure can leave it there.
Failure replace(const Win32Calls& calls, OpenFile& file) {
  if (calls.replace_file(file.target.c_str(), file.temporary.c_str(), file.kept.c_str(), 0, nullptr,
                         nullptr) != 0) {
    calls.delete_file(file.kept.c_str());
    return Failure::none;
  }
  const DWORD error = GetLastError();
  if (unsupported(error)) {
    // The temporary file was made with the target's attributes; its security
    // is the directory's, as that of any new file there.
    if (calls.move_file_ex(file.temporary.c_str(), file.target.c_str(),
                           MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH) != 0) {
      return Failure::none;
    }
    return failure_of_win32(GetLastError());
  }
  if (calls.get_file_attributes(file.kept.c_str()) != INVALID_FILE_ATTRIBUTES) {
    calls.move_file_ex(file.kept.c_str(), file.target.c_str(),
                       MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH);
  }
  // The old content could not give up its name: in use or refused.
  if (error == ERROR_UNABLE_TO_REMOVE_REPLACED) return Failure::access_denied;
  return failure_of_win32(error);
}

}  // namespace

Failure close_file(const Win32Calls& calls, HANDLE handle) {
  if (calls.close_handle(handle) != 0) return Failure::none;
  return failure_of_win32(GetLastError());
}

Outcome<std::optional<OpenFile>> make_replacement(const Win32Calls& calls, std::wstring target,
                                                  DWORD attributes) {
  OpenFile file{.mode = OpenMode::replacement, .target = std::move(target)};
  const std::size_t slash = file.target.rfind(L'\\');
  file.temporary.reserve(slash + 1 + hidden_name_room);
  file.kept.reserve(slash + 1 + hidden_name_room);

  const Outcome<bool> created = create_temporary(
      calls, file,
      (attributes & kept_attributes) != 0 ? attributes & kept_attributes : FILE_ATTRIBUTE_NORMAL);
  if (!created.ok()) return {std::nullopt, created.failure};
  // A directory that takes no new file, while the file itself may be
  // written, leaves writing in place as the only way to update the file.
  if (!created.value) return {std::nullopt};
  return {std::move(file)};
}

Failure commit(const Win32Calls& calls, OpenFile& file) {
  Failure failure = flush_and_close(calls, file);
  if (failure == Failure::none) failure = unpredictable_name(calls, file.target, file.kept);
  if (failure == Failure::none) failure = replace(calls, file);
  if (failure != Failure::none) abandon(calls, file);
  return failure;
}

void abandon(const Win32Calls& calls, OpenFile& file) {
  if (file.handle != INVALID_HANDLE_VALUE) close_file(calls, file.handle);
  file.handle = INVALID_HANDLE_VALUE;
  calls.delete_file(file.temporary.c_str());
}

}  // namespace tarvolt::platform
