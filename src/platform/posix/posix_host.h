#pragma once

#include <optional>

#include "platform/host.h"
#include "platform/open_files.h"
#include "platform/posix/drive_map.h"
#include "platform/posix/host_path.h"
#include "platform/posix/replacement.h"
#include "platform/posix/signal_hold.h"
#include "platform/posix/syscalls.h"

namespace tarvolt::platform {

// The host on Linux and other POSIX systems. Drive X: is the directory named
// by TARVOLT_DRIVE_X; drive C: is the working directory when that is not set.
// Its parts live in posix_files.cpp, posix_console.cpp and posix_process.cpp.
class PosixHost : public Host {
 public:
  PosixHost();
  // For tests: the file part makes its host calls through `calls`, so that a
  // test can fail any one of them.
  explicit PosixHost(Syscalls calls);
  ~PosixHost() override;
  PosixHost(const PosixHost&) = delete;
  PosixHost& operator=(const PosixHost&) = delete;

  bool drive_present(char drive) override;
  std::optional<std::string> current_directory(char drive) override;
  Outcome<FileHandle> open_read(const std::string& path) override;
  Outcome<FileHandle> open_write(const std::string& path) override;
  Failure create(const std::string& path) override;
  Outcome<std::size_t> read(FileHandle file, char* buffer, std::size_t size) override;
  bool may_read_ahead(FileHandle file) override;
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

  std::optional<std::string_view> environment(const char* name) override;
  void install_signal_handlers() override;
  void exit_process(int return_code) override;

 private:
  // The drive map is read at its first use: making the host allocates
  // nothing, so that a process short of memory still gets as far as saying so.
  [[nodiscard]] const DriveMap& drives();
  [[nodiscard]] HostPath find(const std::string& path);  // out_of_memory, not bad_alloc
  void drop(OpenFile& file);
  // Closes a file, committing what was written to it; the hold is the caller's.
  Failure finish(OpenFile& file) const;

  Syscalls calls_;
  std::optional<DriveMap> drives_;
  Listings listings_;
  OpenFiles<OpenFile> records_;
  SignalHold signal_hold_;
};

}  // namespace tarvolt::platform
