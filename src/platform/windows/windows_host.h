#pragma once

#include <array>
#include <cstddef>
#include <optional>
#include <thread>

#include "platform/host.h"
#include "platform/open_files.h"
#include "platform/windows/windows_calls.h"
#include "platform/windows/windows_drives.h"
#include "platform/windows/windows_files.h"

namespace tarvolt::platform {

// The host on Windows. Drive X: is the directory named by TARVOLT_DRIVE_X
// when that is set, else the system's own drive X:. Its parts live in
// windows_files.cpp, windows_console.cpp and windows_process.cpp.
class WindowsHost : public Host {
 public:
  WindowsHost();
  // For tests: every Win32 call that can fail goes through `calls`, so that a
  // test can fail any one of them.
  explicit WindowsHost(WindowsCalls calls);
  ~WindowsHost() override;
  WindowsHost(const WindowsHost&) = delete;
  WindowsHost& operator=(const WindowsHost&) = delete;

  bool drive_present(char drive) override;
  std::optional<std::string> current_directory(char drive) override;
  std::optional<DriveOrigin> drive_origin(char drive) override;
  Outcome<FileHandle> open_read(const std::string& path) override;
  Outcome<FileHandle> open_write(const std::string& path) override;
  Failure create(const std::string& path) override;
  Failure check_write(const std::string& path) override;
  Outcome<std::size_t> read(FileHandle file, char* buffer, std::size_t size) override;
  bool may_read_ahead(FileHandle file) override;
  std::uint64_t size_at_opening(FileHandle file) override;
  Outcome<std::size_t> read_at(FileHandle file, std::uint64_t offset, char* buffer,
                               std::size_t size) override;
  void forget_cached(FileHandle file, std::uint64_t offset, std::uint64_t size) override;
  Outcome<std::size_t> write(FileHandle file, std::string_view bytes) override;
  Failure cut(FileHandle file) override;
  Failure close(FileHandle file) override;
  void discard(FileHandle file) override;
  std::optional<std::string> host_name(const std::string& path) override;
  std::optional<std::string> failure_message() override;

  bool is_terminal(StandardHandle handle) override;
  std::optional<int> terminal_columns() override;
  void write_output(std::string_view bytes) override;
  void write_error(std::string_view bytes) override;
  std::optional<std::string> output_failure() override;

  void pause_briefly() override;
  void flush_keyboard() override;
  void read_key() override;

  std::optional<std::string_view> environment(const char* name) override;
  void install_signal_handlers() override;
  void exit_process(int return_code) override;

  unsigned processor_count() override;
  bool start_thread(std::function<void()> work) override;
  void join_threads() override { wait_for_threads(); }

 private:
  // Also for the destructor, where no override is called.
  void wait_for_threads();
  // The drive roots are read at their first use: making the host allocates
  // nothing, so that a process short of memory still gets as far as saying so.
  [[nodiscard]] const WindowsDrives& drives();
  [[nodiscard]] Outcome<std::wstring> find(const std::string& path);  // never bad_alloc
  Outcome<FileHandle> open_for_writing(const std::wstring& path);
  void drop(OpenFile& file) const;
  // The handle of its own through which this thread reads `file` at
  // positions; INVALID_HANDLE_VALUE where the shared one is to serve.
  HANDLE reader_of(OpenFile& file) const;
  // Closes a file, committing what was written to it; the hold is the caller's.
  Failure finish(OpenFile& file) const;
  // Virtual-terminal processing for the console, so that it wraps late at
  // the last column as the display rules expect; undone at the end.
  void prepare_output();
  void restore_output();
  // The code page that standard output shows bytes in: the console's output
  // page where it is a console, else the OEM page, that of the names.
  UINT output_page();

  WindowsCalls calls_;
  DWORD output_error_ = 0;  // of the first write to standard output that failed
  std::optional<WindowsDrives> drives_;
  OpenFiles<OpenFile> records_;
  bool output_prepared_ = false;
  std::optional<DWORD> saved_output_mode_;
  // Room for them from the start, so that starting one needs no memory of its own.
  std::array<std::thread, most_threads> threads_;
  std::array<std::function<void()>, most_threads> works_;
  // The place in threads_ of the thread that runs this; most_threads on
  // the program's own.
  static thread_local std::size_t thread_slot_;
};

}  // namespace tarvolt::platform
