#pragma once

#include <windows.h>
// After windows.h, which they need.
#include <aclapi.h>
#include <bcrypt.h>

#include <cerrno>
#include <functional>
#include <system_error>
#include <thread>

namespace tarvolt::platform {

// A call that gives its error code as its result, made to fail as the
// others do.
inline BOOL succeeded(DWORD error) {
  if (error == ERROR_SUCCESS) return TRUE;
  SetLastError(error);
  return FALSE;
}

// FileRenameInfoEx (Windows 10 1607 and later), which the headers declare
// only for a later Windows than the oldest this program runs on; that one
// refuses it as an invalid parameter.
constexpr auto file_rename_info_ex = static_cast<FILE_INFO_BY_HANDLE_CLASS>(22);

// The Win32 calls behind WindowsHost. A default-made table holds the real
// calls; a test replaces any of them to fail it with any error code (call
// SetLastError and return the call's failure value). The program itself only
// ever makes the default table: no variable or option can change it. Calls
// that cannot fail and that no test needs to change (GetLastError,
// SetLastError, SetErrorMode, ExitProcess) are made directly, as _Exit is on
// POSIX; so is the console handler's Sleep while it waits for a rewrite,
// which runs on a thread of the system's own where no host is at hand.
struct WindowsCalls {
  // Drives and paths.
  std::function<DWORD()> get_logical_drives = ::GetLogicalDrives;
  std::function<DWORD(LPCWSTR, LPWSTR, DWORD)> get_environment_variable = ::GetEnvironmentVariableW;
  std::function<DWORD(LPCWSTR, DWORD, LPWSTR, LPWSTR*)> get_full_path_name = ::GetFullPathNameW;
  std::function<DWORD(DWORD, LPWSTR)> get_current_directory = ::GetCurrentDirectoryW;
  std::function<DWORD(LPCWSTR)> get_file_attributes = ::GetFileAttributesW;
  std::function<HANDLE(LPCWSTR, FINDEX_INFO_LEVELS, LPVOID, FINDEX_SEARCH_OPS, LPVOID, DWORD)>
      find_first_file = ::FindFirstFileExW;
  std::function<BOOL(HANDLE, LPWIN32_FIND_DATAW)> find_next_file = ::FindNextFileW;
  std::function<BOOL(HANDLE)> find_close = ::FindClose;
  std::function<int(UINT, DWORD, LPCCH, int, LPWSTR, int)> multi_byte_to_wide_char =
      ::MultiByteToWideChar;
  std::function<int(UINT, DWORD, LPCWCH, int, LPSTR, int, LPCCH, LPBOOL)> wide_char_to_multi_byte =
      ::WideCharToMultiByte;
  // Cannot fail, but a test can make the OEM page UTF-8, which takes other
  // arguments in the conversions above.
  std::function<UINT()> get_oem_code_page = ::GetOEMCP;
  // 0 when it fails.
  std::function<UINT()> get_console_output_cp = ::GetConsoleOutputCP;

  // Files.
  std::function<HANDLE(LPCWSTR, DWORD, DWORD, LPSECURITY_ATTRIBUTES, DWORD, DWORD, HANDLE)>
      create_file = ::CreateFileW;
  std::function<BOOL(HANDLE, LPVOID, DWORD, LPDWORD, LPOVERLAPPED)> read_file = ::ReadFile;
  std::function<HANDLE(HANDLE, DWORD, DWORD, DWORD)> reopen_file = ::ReOpenFile;
  std::function<BOOL(HANDLE, LARGE_INTEGER, PLARGE_INTEGER, DWORD)> set_file_pointer =
      ::SetFilePointerEx;
  std::function<BOOL(HANDLE, LPCVOID, DWORD, LPDWORD, LPOVERLAPPED)> write_file = ::WriteFile;
  std::function<BOOL(HANDLE)> set_end_of_file = ::SetEndOfFile;
  std::function<BOOL(HANDLE)> flush_file_buffers = ::FlushFileBuffers;
  std::function<BOOL(HANDLE, DWORD, DWORD, DWORD, DWORD, LPOVERLAPPED)> lock_file = ::LockFileEx;
  std::function<BOOL(HANDLE, DWORD, DWORD, DWORD, LPOVERLAPPED)> unlock_file = ::UnlockFileEx;
  std::function<BOOL(HANDLE)> close_handle = ::CloseHandle;
  std::function<DWORD(HANDLE)> get_file_type = ::GetFileType;
  std::function<BOOL(HANDLE, PLARGE_INTEGER)> get_file_size = ::GetFileSizeEx;
  std::function<BOOL(HANDLE, LPBY_HANDLE_FILE_INFORMATION)> get_file_information_by_handle =
      ::GetFileInformationByHandle;
  std::function<DWORD(HANDLE, LPWSTR, DWORD, DWORD)> get_final_path_name_by_handle =
      ::GetFinalPathNameByHandleW;
  std::function<BOOL(LPCWSTR, LPCWSTR, DWORD)> move_file_ex = ::MoveFileExW;
  std::function<BOOL(LPCWSTR)> delete_file = ::DeleteFileW;
  std::function<BOOL(HANDLE, FILE_INFO_BY_HANDLE_CLASS, LPVOID, DWORD)>
      set_file_information_by_handle = ::SetFileInformationByHandle;
  // GetSecurityInfo for the DACL of a file, and SetSecurityInfo for the
  // DACL alone: FALSE and the last error set on failure, as the other calls
  // fail. The descriptor is freed with LocalFree, and read with the calls on
  // a descriptor in memory, which ask nothing of the system.
  std::function<BOOL(HANDLE, PSECURITY_DESCRIPTOR*)> get_dacl = [](HANDLE file,
                                                                   PSECURITY_DESCRIPTOR* security) {
    return succeeded(::GetSecurityInfo(file, SE_FILE_OBJECT, DACL_SECURITY_INFORMATION, nullptr,
                                       nullptr, nullptr, nullptr, security));
  };
  std::function<BOOL(HANDLE, SECURITY_INFORMATION, PACL)> set_dacl =
      [](HANDLE file, SECURITY_INFORMATION which, PACL dacl) {
        return succeeded(
            ::SetSecurityInfo(file, SE_FILE_OBJECT, which, nullptr, nullptr, dacl, nullptr));
      };
  std::function<NTSTATUS(BCRYPT_ALG_HANDLE, PUCHAR, ULONG, ULONG)> gen_random = ::BCryptGenRandom;
  // FormatMessageW for the system's words for an error code, in a language
  // (0: the system's choice), without inserts.
  std::function<DWORD(DWORD, DWORD, LPWSTR, DWORD)> format_message = [](DWORD error, DWORD language,
                                                                        LPWSTR buffer, DWORD size) {
    return ::FormatMessageW(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr,
                            error, language, buffer, size, nullptr);
  };
  // Cannot fail, but a test can tell the age of a leftover by it.
  std::function<void(LPFILETIME)> get_system_time = ::GetSystemTimeAsFileTime;

  // Console, keyboard and process.
  std::function<HANDLE(DWORD)> get_std_handle = ::GetStdHandle;
  std::function<BOOL(HANDLE, LPDWORD)> get_console_mode = ::GetConsoleMode;
  std::function<BOOL(HANDLE, const VOID*, DWORD, LPDWORD, LPVOID)> write_console = ::WriteConsoleW;
  std::function<BOOL(HANDLE, DWORD)> set_console_mode = ::SetConsoleMode;
  std::function<BOOL(HANDLE, PCONSOLE_SCREEN_BUFFER_INFO)> get_console_screen_buffer_info =
      ::GetConsoleScreenBufferInfo;
  std::function<BOOL(HANDLE)> flush_console_input_buffer = ::FlushConsoleInputBuffer;
  std::function<BOOL(HANDLE, PINPUT_RECORD, DWORD, LPDWORD)> read_console_input =
      ::ReadConsoleInputW;
  std::function<BOOL(PHANDLER_ROUTINE, BOOL)> set_console_ctrl_handler = ::SetConsoleCtrlHandler;
  // Also so that a test need not wait.
  std::function<void(DWORD)> sleep = ::Sleep;
  // A thread that runs `work`, as std::thread starts it; FALSE and the last
  // error set when it cannot.
  std::function<BOOL(std::thread*, std::function<void()>*)> start_thread =
      [](std::thread* thread, std::function<void()>* work) -> BOOL {
    try {
      *thread = std::thread(std::move(*work));
      return TRUE;
    } catch (const std::system_error&) {
      SetLastError(ERROR_NOT_ENOUGH_MEMORY);
      return FALSE;
    }
  };

  // Hands each call of the table to `visit` with its name, so that a test
  // can wrap or fail every one of them without listing them. A new entry
  // goes here too.
  template <class Visit>
  void for_each_call(Visit&& visit) {
    visit("get_logical_drives", get_logical_drives);
    visit("get_environment_variable", get_environment_variable);
    visit("get_full_path_name", get_full_path_name);
    visit("get_current_directory", get_current_directory);
    visit("get_file_attributes", get_file_attributes);
    visit("find_first_file", find_first_file);
    visit("find_next_file", find_next_file);
    visit("find_close", find_close);
    visit("multi_byte_to_wide_char", multi_byte_to_wide_char);
    visit("wide_char_to_multi_byte", wide_char_to_multi_byte);
    visit("get_oem_code_page", get_oem_code_page);
    visit("get_console_output_cp", get_console_output_cp);
    visit("create_file", create_file);
    visit("read_file", read_file);
    visit("reopen_file", reopen_file);
    visit("set_file_pointer", set_file_pointer);
    visit("write_file", write_file);
    visit("set_end_of_file", set_end_of_file);
    visit("flush_file_buffers", flush_file_buffers);
    visit("lock_file", lock_file);
    visit("unlock_file", unlock_file);
    visit("close_handle", close_handle);
    visit("get_file_type", get_file_type);
    visit("get_file_size", get_file_size);
    visit("get_file_information_by_handle", get_file_information_by_handle);
    visit("get_final_path_name_by_handle", get_final_path_name_by_handle);
    visit("move_file_ex", move_file_ex);
    visit("delete_file", delete_file);
    visit("set_file_information_by_handle", set_file_information_by_handle);
    visit("get_dacl", get_dacl);
    visit("set_dacl", set_dacl);
    visit("gen_random", gen_random);
    visit("format_message", format_message);
    visit("get_system_time", get_system_time);
    visit("get_std_handle", get_std_handle);
    visit("get_console_mode", get_console_mode);
    visit("write_console", write_console);
    visit("set_console_mode", set_console_mode);
    visit("get_console_screen_buffer_info", get_console_screen_buffer_info);
    visit("flush_console_input_buffer", flush_console_input_buffer);
    visit("read_console_input", read_console_input);
    visit("set_console_ctrl_handler", set_console_ctrl_handler);
    visit("sleep", sleep);
    visit("start_thread", start_thread);
  }
};

}  // namespace tarvolt::platform
