#pragma once

#include <windows.h>
// After windows.h, which it needs.
#include <bcrypt.h>

#include <functional>

namespace tarvolt::platform {

// The Win32 calls behind WindowsHost. A default-made table holds the real
// calls; a test replaces any of them to fail it with any error code (call
// SetLastError and return the call's failure value). The program itself only
// ever makes the default table: no variable or option can change it. Calls
// that cannot fail (GetLastError, SetErrorMode, Sleep, ExitProcess) are
// made directly.
struct Win32Calls {
  // Drives and paths.
  std::function<DWORD()> get_logical_drives = ::GetLogicalDrives;
  std::function<DWORD(LPCWSTR, LPWSTR, DWORD)> get_environment_variable = ::GetEnvironmentVariableW;
  std::function<DWORD(LPCWSTR, DWORD, LPWSTR, LPWSTR*)> get_full_path_name = ::GetFullPathNameW;
  std::function<DWORD(DWORD, LPWSTR)> get_current_directory = ::GetCurrentDirectoryW;
  std::function<DWORD(LPCWSTR)> get_file_attributes = ::GetFileAttributesW;
  std::function<int(UINT, DWORD, LPCCH, int, LPWSTR, int)> multi_byte_to_wide_char =
      ::MultiByteToWideChar;
  std::function<int(UINT, DWORD, LPCWCH, int, LPSTR, int, LPCCH, LPBOOL)> wide_char_to_multi_byte =
      ::WideCharToMultiByte;

  // Files.
  std::function<HANDLE(LPCWSTR, DWORD, DWORD, LPSECURITY_ATTRIBUTES, DWORD, DWORD, HANDLE)>
      create_file = ::CreateFileW;
  std::function<BOOL(HANDLE, LPVOID, DWORD, LPDWORD, LPOVERLAPPED)> read_file = ::ReadFile;
  std::function<BOOL(HANDLE, LPCVOID, DWORD, LPDWORD, LPOVERLAPPED)> write_file = ::WriteFile;
  std::function<BOOL(HANDLE)> set_end_of_file = ::SetEndOfFile;
  std::function<BOOL(HANDLE)> flush_file_buffers = ::FlushFileBuffers;
  std::function<BOOL(HANDLE)> close_handle = ::CloseHandle;
  std::function<DWORD(HANDLE)> get_file_type = ::GetFileType;
  std::function<BOOL(HANDLE, LPBY_HANDLE_FILE_INFORMATION)> get_file_information_by_handle =
      ::GetFileInformationByHandle;
  std::function<DWORD(HANDLE, LPWSTR, DWORD, DWORD)> get_final_path_name_by_handle =
      ::GetFinalPathNameByHandleW;
  std::function<BOOL(LPCWSTR, LPCWSTR, LPCWSTR, DWORD, LPVOID, LPVOID)> replace_file =
      ::ReplaceFileW;
  std::function<BOOL(LPCWSTR, LPCWSTR, DWORD)> move_file_ex = ::MoveFileExW;
  std::function<BOOL(LPCWSTR)> delete_file = ::DeleteFileW;
  std::function<NTSTATUS(BCRYPT_ALG_HANDLE, PUCHAR, ULONG, ULONG)> gen_random = ::BCryptGenRandom;

  // Console, keyboard and process.
  std::function<HANDLE(DWORD)> get_std_handle = ::GetStdHandle;
  std::function<BOOL(HANDLE, LPDWORD)> get_console_mode = ::GetConsoleMode;
  std::function<BOOL(HANDLE, DWORD)> set_console_mode = ::SetConsoleMode;
  std::function<BOOL(HANDLE, PCONSOLE_SCREEN_BUFFER_INFO)> get_console_screen_buffer_info =
      ::GetConsoleScreenBufferInfo;
  std::function<BOOL(HANDLE)> flush_console_input_buffer = ::FlushConsoleInputBuffer;
  std::function<BOOL(HANDLE, PINPUT_RECORD, DWORD, LPDWORD)> read_console_input =
      ::ReadConsoleInputW;
  std::function<BOOL(PHANDLER_ROUTINE, BOOL)> set_console_ctrl_handler = ::SetConsoleCtrlHandler;
};

}  // namespace tarvolt::platform
