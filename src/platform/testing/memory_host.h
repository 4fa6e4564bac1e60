#pragma once

#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "platform/host.h"

namespace tarvolt::platform {

// What MemoryHost::exit_process throws instead of ending the test.
struct ProcessExit {
  int code;
};

// A host whose drives, directories and files live in memory. Paths are taken
// as the channels give them: slash and backslash alike, letters in either
// case. A file opened for writing is rewritten in a replacement that close()
// commits and discard() drops, as the real host does. Console, keyboard and
// process calls are only recorded.
class MemoryHost : public Host {
 public:
  // Drive C: is present and its current directory is the root.
  MemoryHost();

  // `directory` is the part below the root, "" for the root; nothing means
  // the host cannot tell it.
  void set_drive(char drive, std::optional<std::string> directory = std::string());
  void remove_drive(char drive);

  // Both make the directories above as well.
  void add_directory(const std::string& path);
  void add_file(const std::string& path, const std::string& bytes);
  // The committed content of a file; nothing when there is no such file.
  std::optional<std::string> file(const std::string& path) const;
  std::size_t open_file_count() const { return open_files_.size(); }

  // Recorders and settings for the console, keyboard and process calls.
  std::string output;
  std::string error_output;
  // What host_name() and failure_message() give.
  std::optional<std::string> host_name_prefix;
  std::optional<std::string> words;
  // What drive_origin() and output_failure() give.
  std::optional<DriveOrigin> origin;
  std::optional<std::string> output_words;
  bool input_is_terminal = false;
  bool output_is_terminal = false;
  std::optional<int> columns;
  int pauses = 0;
  int keyboard_flushes = 0;
  int keys_read = 0;
  std::map<std::string, std::string> environment_variables;
  bool signal_handlers_installed = false;
  // Whether its files are read as regular files are, in large windows.
  bool files_read_ahead = true;
  // What processor_count() tells, and whether start_thread() runs its work.
  unsigned processors = 1;
  bool threads_start = true;
  int threads_started = 0;

  bool drive_present(char drive) override;
  std::optional<std::string> current_directory(char drive) override;
  std::optional<DriveOrigin> drive_origin(char /*drive*/) override { return origin; }
  Outcome<FileHandle> open_read(const std::string& path) override;
  Outcome<FileHandle> open_write(const std::string& path) override;
  Failure create(const std::string& path) override;
  Failure check_write(const std::string& path) override;
  Outcome<std::size_t> read(FileHandle file, char* buffer, std::size_t size) override;
  bool may_read_ahead(FileHandle /*file*/) override { return files_read_ahead; }
  std::uint64_t size_at_opening(FileHandle file) override;
  // Reads what the file holds now: a test that changes it reads the change.
  Outcome<std::size_t> read_at(FileHandle file, std::uint64_t offset, char* buffer,
                               std::size_t size) override;
  // Keeps the ranges it is given, and counts the reads of their bytes after.
  void forget_cached(FileHandle file, std::uint64_t offset, std::uint64_t size) override;
  struct Range {
    std::uint64_t offset;
    std::uint64_t size;
  };
  std::vector<Range> forgotten;
  int reads_of_forgotten = 0;
  Outcome<std::size_t> write(FileHandle file, std::string_view bytes) override;
  Failure cut(FileHandle file) override;
  Failure close(FileHandle file) override;
  void discard(FileHandle file) override;
  std::optional<std::string> host_name(const std::string& path) override;
  std::optional<std::string> failure_message() override { return words; }

  bool is_terminal(StandardHandle handle) override;
  std::optional<int> terminal_columns() override { return columns; }
  void write_output(std::string_view bytes) override { output.append(bytes); }
  void write_error(std::string_view bytes) override { error_output.append(bytes); }
  std::optional<std::string> output_failure() override { return output_words; }
  void pause_briefly() override { ++pauses; }
  void flush_keyboard() override { ++keyboard_flushes; }
  void read_key() override { ++keys_read; }
  std::optional<std::string_view> environment(const char* name) override;
  void install_signal_handlers() override { signal_handlers_installed = true; }
  [[noreturn]] void exit_process(int return_code) override;

  unsigned processor_count() override { return processors; }
  // The work runs at once, on the caller's thread, so that a test sees one
  // order of events only.
  bool start_thread(std::function<void()> work) override;
  void join_threads() override {}

 private:
  struct OpenFile {
    std::string path;
    bool writing = false;
    std::size_t position = 0;
    std::string replacement;  // writing: the content that close() commits
    std::uint64_t size = 0;   // at opening
  };

  bool directory_exists(const std::string& key) const;
  // none when `key` names an existing file, else why it cannot be opened.
  Failure locate(const std::string& key) const;
  Outcome<FileHandle> open(const std::string& path, bool writing);
  OpenFile* find(FileHandle file);

  std::map<char, std::optional<std::string>> drives_;
  std::set<std::string> directories_;
  std::map<std::string, std::string> files_;
  std::map<int, OpenFile> open_files_;
  int next_handle_ = 5;  // after the standard handles
};

}  // namespace tarvolt::platform
