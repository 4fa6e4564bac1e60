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
// what the run writes is counted, or shown on standard output between a
// line that names the file and a line that ends it. The inner host's
// open_write, create, write and cut are never called. Its end turns a
// success into 1 where standard output could not be written, since the
// output is all that a dry run makes.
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
  void exit_process(int return_code) override;

  // The lines around the content shown, each ended by CR LF.
  static constexpr std::string_view start_marker = "=== begin of the new ";
  static constexpr std::string_view start_marker_end = " (not written) ===\r\n";
  static constexpr std::string_view end_marker = "=== end of the new content ===\r\n";
  // In place of the end marker when the run gave the file up part written.
  static constexpr std::string_view given_up_marker =
      "=== end of the new content, given up before its end ===\r\n";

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
