#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "platform/host_wrapper.h"

namespace tarvolt::platform {

// The host calls that a FaultyHost can fail or count.
enum class Call : std::uint8_t {
  drive_present,
  current_directory,
  open_read,
  open_write,
  create,
  read,
  write,
  cut,
  close,
  discard,
  write_output,
  check_write,
  read_at,
  start_thread,
};

// Forwards every call to another host, and fails the calls a test chooses.
class FaultyHost : public HostWrapper {
 public:
  struct Logged {
    Call call;
    std::size_t size = 0;  // bytes asked for (read) or given (write, write_output)
  };

  explicit FaultyHost(Host& inner) : HostWrapper(inner) {}

  // The nth call of this kind from now on (1 is the next one) fails with
  // `failure` instead of reaching the inner host. For open_read, open_write,
  // read, read_at, write, cut, close, create and check_write; a failed
  // write_output loses its bytes, a failed start_thread starts none. Its log
  // is kept for one thread only: the inner host must run any thread's work
  // at once.
  void fail(Call call, Failure failure, int nth = 1);
  // The nth write from now on gives the inner host only `taken` bytes and
  // reports a short write.
  void write_short(std::size_t taken, int nth = 1);

  const std::vector<Logged>& log() const { return log_; }
  void clear_log() { log_.clear(); }

  bool drive_present(char drive) override;
  std::optional<std::string> current_directory(char drive) override;
  Outcome<FileHandle> open_read(const std::string& path) override;
  Outcome<FileHandle> open_write(const std::string& path) override;
  Failure create(const std::string& path) override;
  Failure check_write(const std::string& path) override;
  Outcome<std::size_t> read(FileHandle file, char* buffer, std::size_t size) override;
  Outcome<std::size_t> read_at(FileHandle file, std::uint64_t offset, char* buffer,
                               std::size_t size) override;
  bool start_thread(std::function<void()> work) override;
  Outcome<std::size_t> write(FileHandle file, std::string_view bytes) override;
  Failure cut(FileHandle file) override;
  Failure close(FileHandle file) override;
  void discard(FileHandle file) override;
  void write_output(std::string_view bytes) override;
  // The name of the first failure given to write_output, else the inner host's.
  std::optional<std::string> output_failure() override;

 private:
  struct Fault {
    Call call;
    int countdown;
    Failure failure;
    std::size_t taken;
    bool short_write;
  };

  // Logs the call and gives the fault that hits it, if any.
  const Fault* next(Call call, std::size_t size = 0);

  std::vector<Fault> faults_;
  std::vector<Logged> log_;
  Fault hit_{};
  Failure output_failed_ = Failure::none;
};

}  // namespace tarvolt::platform
