#pragma once

#include <array>
#include <cstddef>
#include <optional>
#include <string>

#include "platform/host_wrapper.h"

namespace tarvolt::platform {

// The host of a dry run. The run reads and prints through it as ever, but
// nothing reaches a file: opening one for writing only asks the host
// whether it could be opened, a file to be created is only remembered, and
// what the run writes is counted, or shown on standard output after a line
// that names the file. The inner host's open_write, create, write and cut
// are never called.
class DryRunHost : public HostWrapper {
 public:
  enum class Show : bool { no, yes };

  // Makes no use of the heap, as the real host's making does not.
  DryRunHost(Host& inner, Show show) : HostWrapper(inner), show_(show) {}

  Outcome<FileHandle> open_write(const std::string& path) override;
  Failure create(const std::string& path) override;
  Outcome<std::size_t> read(FileHandle file, char* buffer, std::size_t size) override;
  bool may_read_ahead(FileHandle file) override;
  Outcome<std::size_t> write(FileHandle file, std::string_view bytes) override;
  Failure cut(FileHandle file) override;
  Failure close(FileHandle file) override;
  void discard(FileHandle file) override;

  // The bytes written to files opened for writing, so far.
  std::size_t bytes_written() const { return bytes_written_; }

 private:
  // Files opened for writing get ids below any that a host gives out.
  static constexpr int first_id = -2;
  std::optional<std::size_t> slot_of(FileHandle file) const;
  void show_heading(const std::string& path);

  Show show_;
  // The run has one file open for writing at a time; a few more are room to spare.
  std::array<bool, 4> open_{};
  std::string created_;  // the file a create() made in the run's eyes
  std::size_t bytes_written_ = 0;
};

}  // namespace tarvolt::platform
