#pragma once

#include <array>
#include <cstddef>
#include <map>
#include <optional>
#include <thread>

#include "platform/host.h"
#include "platform/open_files.h"
#include "platform/posix/posix_calls.h"
#include "platform/posix/posix_drives.h"
#include "platform/posix/posix_files.h"
#include "platform/posix/posix_resolution.h"
#include "platform/posix/posix_rewrite_hold.h"

namespace tarvolt::platform {

// The host on Linux and other POSIX systems. Drive X: is the directory named
// by TARVOLT_DRIVE_X; drive C: is the working directory when that is not set.
// Its parts live in posix_files.cpp, posix_console.cpp and posix_process.cpp.
class PosixHost : public Host {
 public:
  PosixHost();
  // For tests: every system call goes through `calls`, so that a test can
  // fail any one of them.
  explicit PosixHost(PosixCalls calls);
  ~PosixHost() override;
  PosixHost(const PosixHost&) = delete;
  PosixHost& operator=(const PosixHost&) = delete;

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
  std::optional<UnconfirmedCommit> unconfirmed_commit() override;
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

  // The most threads that may run at once beside the program's own.
  static constexpr std::size_t most_threads = 16;

 private:
  // Also for the destructor, where no override is called.
  void wait_for_threads();
  // The drives are read at their first use: making the host allocates
  // nothing, so that a process short of memory still gets as far as saying so.
  [[nodiscard]] const PosixDrives& drives();
  [[nodiscard]] Outcome<std::string> find(const std::string& path);  // never bad_alloc
  [[nodiscard]] Outcome<const Location*> location_of(const std::string& path, Location& fresh,
                                                     const std::string* found = nullptr);
  // The host directory of the drive of a path that find() found: a walk of
  // its names starts there, since the drive's root is resolved already.
  [[nodiscard]] std::string root_of(const std::string& canonical);
  [[nodiscard]] static std::string_view below(const std::string& root, const std::string& found);
  void remember_location(const std::string& path, Location& location);
  void drop(OpenFile& file);
  // Closes a file, committing what was written to it; the hold is the caller's.
  Failure finish(OpenFile& file) const;

  PosixCalls calls_;
  int output_error_ = 0;  // errno of the first write to standard output that failed
  std::optional<PosixDrives> drives_;
  Listings listings_;
  // Where each path opened for reading led; its rewrite goes there.
  std::map<std::string, Location, std::less<>> read_locations_;
  OpenFiles<OpenFile> records_;
  RewriteHold rewrite_hold_;
  std::optional<UnconfirmedCommit> unconfirmed_;  // of the last close
  // Room for them from the start, so that starting one needs no memory of its own.
  std::array<std::thread, most_threads> threads_;
};

}  // namespace tarvolt::platform
