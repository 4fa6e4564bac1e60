#pragma once

#include "platform/host.h"

namespace tarvolt::platform {

struct Syscalls;

// The host on Linux and other POSIX systems. Drive X: is the directory named
// by TARVOLT_DRIVE_X; drive C: is the working directory when that is not set.
// Its parts live in posix_files.cpp, posix_console.cpp and posix_process.cpp.
class PosixHost : public Host {
 public:
  PosixHost();
  // For tests: the file part makes its host calls through `calls`, so that a
  // test can fail any one of them.
  explicit PosixHost(const Syscalls& calls);
  ~PosixHost() override;
  PosixHost(const PosixHost&) = delete;
  PosixHost& operator=(const PosixHost&) = delete;

  bool drive_present(char drive) override;
  std::optional<std::string> current_directory(char drive) override;
  Outcome<FileHandle> open_read(const std::string& path) override;
  Outcome<FileHandle> open_write(const std::string& path) override;
  Failure create(const std::string& path) override;
  Outcome<std::size_t> read(FileHandle file, char* buffer, std::size_t size) override;
  Outcome<std::size_t> write(FileHandle file, std::string_view bytes) override;
  Failure cut(FileHandle file) override;
  Failure close(FileHandle file) override;
  void discard(FileHandle file) override;

  bool is_terminal(StandardHandle handle) override;
  std::optional<int> terminal_columns() override;
  void write_output(std::string_view bytes) override;

  void pause_briefly() override;
  void flush_keyboard() override;
  void read_key() override;

  std::optional<std::string> environment(const char* name) override;
  void install_signal_handlers() override;
  void exit_process(int return_code) override;

 private:
  struct Files;  // the open files and the drive map, in posix_files.cpp
  Files* files_;
};

}  // namespace tarvolt::platform
