/*
 * Sorts Win32 error codes into the failures the program tells apart, and fetches the system's
 * words for a code. failure_of looks the code up in one table and keeps it for the thread, where
 * last_failure reads it until forget_failure sets it back to 0. system_words works on the code it
 * is given and neither reads nor changes the kept one.
 */
#include "platform/windows/windows_failure.h"

#include <array>
#include <string_view>

#include "platform/failure_sorting.h"
#include "platform/out_of_memory.h"
#include "platform/plain_ascii.h"

namespace tarvolt::platform {

namespace {

// Every code the Windows host sorts; anything else is Failure::other.
constexpr Sorting<DWORD> sortings[] = {
    {ERROR_FILE_NOT_FOUND, Failure::not_found},
    {ERROR_CANT_RESOLVE_FILENAME, Failure::link_loop},
    {ERROR_PATH_NOT_FOUND, Failure::path_not_found},
    {ERROR_INVALID_NAME, Failure::path_not_found},
    {ERROR_FILENAME_EXCED_RANGE, Failure::path_not_found},
    {ERROR_DIRECTORY, Failure::path_not_found},  // a name on the way is no directory
    {ERROR_TOO_MANY_OPEN_FILES, Failure::too_many_files},
    {ERROR_ACCESS_DENIED, Failure::access_denied},
    {ERROR_NOT_ENOUGH_MEMORY, Failure::out_of_memory},
    {ERROR_OUTOFMEMORY, Failure::out_of_memory},
    {ERROR_INVALID_DRIVE, Failure::no_such_unit},
    {ERROR_WRITE_PROTECT, Failure::write_protected},
    {ERROR_BAD_UNIT, Failure::no_such_unit},
    {ERROR_NOT_READY, Failure::not_ready},
    {ERROR_BAD_COMMAND, Failure::device_fault},
    {ERROR_CRC, Failure::device_fault},
    {ERROR_SEEK, Failure::device_fault},
    {ERROR_NOT_DOS_DISK, Failure::unknown_medium},
    {ERROR_SECTOR_NOT_FOUND, Failure::device_fault},
    {ERROR_OUT_OF_PAPER, Failure::out_of_paper},
    {ERROR_WRITE_FAULT, Failure::write_fault},
    {ERROR_READ_FAULT, Failure::device_fault},
    {ERROR_GEN_FAILURE, Failure::device_fault},
    {ERROR_SHARING_VIOLATION, Failure::sharing_violation},
    {ERROR_LOCK_VIOLATION, Failure::sharing_violation},
    {ERROR_HANDLE_DISK_FULL, Failure::disk_full},
    {ERROR_DISK_FULL, Failure::disk_full},
    {ERROR_CANNOT_MAKE, Failure::directory_full},
    {ERROR_SEM_TIMEOUT, Failure::device_timeout},
    {ERROR_TIMEOUT, Failure::device_timeout},
    {ERROR_IO_DEVICE, Failure::device_fault},
};

// One for each thread: a part of a file read on a thread of its own may
// fail, and that must neither stand for nor clear the failure of the
// program's own call.
thread_local DWORD last_error = 0;

}  // namespace

// The code is kept whether or not the table has it: ERROR_INVALID_HANDLE sorts as Failure::other,
// yet last_failure still tells which code it was.
Failure failure_of(DWORD error) {
  last_error = error;
  return sorted_failure(sortings, error);
}

// A thread that has sorted nothing yet gets 0, whatever failed on the others.
DWORD last_failure() {
  return last_error;
}

void forget_failure() {
  last_error = 0;
}

// ERROR_DISK_FULL is directory_full here but disk_full in failure_of, so this one is for calls
// that make an entry, not for writes to an open file.
Failure creation_failure_of(DWORD error) {
  if (error == ERROR_DISK_FULL || error == ERROR_HANDLE_DISK_FULL) return Failure::directory_full;
  return failure_of(error);
}

std::optional<std::string> system_words(const WindowsCalls& calls, DWORD error) {
  std::array<wchar_t, 512> words{};
  const auto size = static_cast<DWORD>(words.size());
  DWORD length =
      calls.format_message(error, MAKELANGID(LANG_ENGLISH, SUBLANG_ENGLISH_US), words.data(), size);
  // Where there is no English text, language 0 leaves the choice to the system.
  if (length == 0) length = calls.format_message(error, 0, words.data(), size);
  if (length == 0) return std::nullopt;
  // The text is taken by the length returned, not up to a closing null. Converting it needs
  // memory, and when that runs out the empty optional is the answer.
  return unless_out_of_memory(std::optional<std::string>(), [&] {
    return std::optional<std::string>(plain_ascii(std::wstring_view(words.data(), length)));
  });
}

}  // namespace tarvolt::platform
