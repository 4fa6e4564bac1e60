#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace tarvolt::platform {

// What went wrong in a host call, sorted into the kinds that the channels and
// the device-failure rules tell apart. The callers choose the error number:
// the same failure means different errors in different operations.
enum class Failure : std::uint8_t {
  none,
  not_found,          // the file itself does not exist
  path_not_found,     // a directory on the path does not exist
  link_loop,          // symbolic links on the path lead round in a circle
  access_denied,      // refused for another reason (a directory, a read-only file)
  sharing_violation,  // a sharing or lock violation
  write_protected,    // a read-only medium or file system
  disk_full,          // no room left for the data
  directory_full,     // no room left for a further directory entry
  too_many_files,     // no further file can be opened
  no_such_unit,       // device faults, from here down
  out_of_paper,       // a printer's
  not_ready,
  unknown_medium,
  device_timeout,
  write_fault,
  device_fault,
  out_of_memory,  // the host could not get the memory the call needs
  other,
};

// A commit whose new content is in place without the disk's word for it.
struct UnconfirmedCommit {
  // The host's name of what the name held before, left beside it; "" when
  // nothing was left.
  std::string beside;
  // What is beside is not the old content but a thing laid under the name
  // as it was replaced, which could not be put back; the disk was not asked.
  bool laid = false;
};

template <class T>
struct Outcome {
  T value{};
  Failure failure = Failure::none;
  bool ok() const { return failure == Failure::none; }
};

// An open file of the host; valid from a successful open to its close or discard.
struct FileHandle {
  int id = -1;
  friend bool operator==(FileHandle, FileHandle) = default;
};

enum class StandardHandle : std::uint8_t { input = 0, output = 1 };

// How the host came to a drive's root, told when the drive is not there so
// that the operator can mend the setting that named it.
struct DriveOrigin {
  enum class Found : std::uint8_t { directory, nothing, no_directory, unreachable };
  std::string variable;              // the environment variable that names the root
  std::optional<std::string> value;  // its value; nothing when it is unset or empty
  std::string stand_in;              // what serves while it is unset, "" for nothing
  Found found = Found::nothing;      // what the value, or else the stand-in, names
  std::optional<std::string> words;  // the system's own words for a failed look
};

// Everything the program asks of the host system. Paths are canonical DOS
// paths such as "C:\\SP\\CFG\\GREETING.SP" (a slash may stand for a
// backslash); the host finds them on its own file system. No call throws,
// not even when memory runs out: that is a failure like any other.
class Host {
 public:
  virtual ~Host() = default;

  // Drives: 'A' to 'Z'.
  virtual bool drive_present(char drive) = 0;
  // The current directory below the drive's root, components separated by
  // backslashes, "" for the root; nothing when it cannot be told.
  virtual std::optional<std::string> current_directory(char drive) = 0;
  // Where the drive's root was looked for, in plain ASCII; nothing when
  // memory ran out on the way.
  virtual std::optional<DriveOrigin> drive_origin(char drive) = 0;

  // Files.
  virtual Outcome<FileHandle> open_read(const std::string& path) = 0;
  // An existing file for writing, its old content untouched until close()
  // commits the new one; not_found when the file does not exist.
  virtual Outcome<FileHandle> open_write(const std::string& path) = 0;
  // Creates an empty file and closes it again; an existing file is left alone.
  virtual Failure create(const std::string& path) = 0;
  // What open_write would answer for an existing file, or not_found, found
  // out without changing anything: no file made, none cut, no leftover
  // cleared. A dry run asks it in place of opening.
  virtual Failure check_write(const std::string& path) = 0;
  // Up to `size` bytes; a value of 0 is the end of the file.
  virtual Outcome<std::size_t> read(FileHandle file, char* buffer, std::size_t size) = 0;
  // Whether reading the file well ahead of need takes nothing from anyone: a
  // file whose bytes are all there, not a pipe or a device that would wait
  // for bytes that nobody needs yet.
  virtual bool may_read_ahead(FileHandle file) = 0;
  // For a file that may be read ahead: its size when it was opened, else 0.
  virtual std::uint64_t size_at_opening(FileHandle file) = 0;
  // Up to `size` bytes from `offset` on; a value of 0 is the end of the
  // file. Several threads may read one file so at once. Where read() goes
  // on from afterwards is the host's to say (Windows moves it), so a reader
  // that reads at positions reads only so from then on.
  virtual Outcome<std::size_t> read_at(FileHandle file, std::uint64_t offset, char* buffer,
                                       std::size_t size) = 0;
  // Bytes of a file opened for reading that nobody in the program reads
  // again: the system may drop them from its cache now, on the calling
  // thread, rather than when the file is deleted or replaced. Only advice,
  // which no failure changes; any thread may give it.
  virtual void forget_cached(FileHandle file, std::uint64_t offset, std::uint64_t size) = 0;
  // The value is the number of bytes the file took, also when the call
  // fails. Fewer than given means the medium is full: the failure is then
  // disk_full, or none when the host did not say why.
  virtual Outcome<std::size_t> write(FileHandle file, std::string_view bytes) = 0;
  // Cuts the file at its current position: from here on the old content is gone.
  virtual Failure cut(FileHandle file) = 0;
  // Closes the file; for a file opened for writing this commits what was
  // written. After a failed write or cut nothing is committed: the file is
  // discarded and that failure comes back. The handle is released whatever
  // the outcome.
  virtual Failure close(FileHandle file) = 0;
  // After a close() that committed: nothing when the disk confirmed the new
  // content, else what is left beside it. The new content is in place either
  // way; failure_message() has the system's words for why it was not
  // confirmed, or, for a thing laid under the name, why it is beside it.
  virtual std::optional<UnconfirmedCommit> unconfirmed_commit() { return std::nullopt; }
  // Closes a file without committing anything: a file opened for writing
  // keeps what it held before, as far as the host can keep it.
  virtual void discard(FileHandle file) = 0;
  // Where a path lies on the host, as its operator names it there, in plain
  // ASCII; nothing when it cannot be told.
  virtual std::optional<std::string> host_name(const std::string& path) = 0;
  // The system's own words for the failure of the last file call above, in
  // plain ASCII and without a line end; nothing when that call did not fail
  // in the system, or there is no memory for them.
  virtual std::optional<std::string> failure_message() = 0;

  // Console. A terminal shows the bytes of write_output at its cursor and
  // wraps late: a character written to the last column leaves the cursor
  // there, and only the next printable character moves it to the next row;
  // CR LF in that state moves down one row, not two. The console's column
  // counting relies on it.
  virtual bool is_terminal(StandardHandle handle) = 0;
  virtual std::optional<int> terminal_columns() = 0;
  // Writes to standard output at once; failures are the caller's to ignore.
  virtual void write_output(std::string_view bytes) = 0;
  // The same for standard error.
  virtual void write_error(std::string_view bytes) = 0;
  // The system's own words for the first write to standard output that
  // failed, in plain ASCII; nothing while every one has gone out whole.
  virtual std::optional<std::string> output_failure() = 0;

  // Keyboard, for the end prompt.
  virtual void pause_briefly() = 0;
  virtual void flush_keyboard() = 0;
  // Waits for one key, read without echo and without signal keys; the
  // terminal's settings are back as they were when it returns.
  virtual void read_key() = 0;

  // Process.
  // The value stays valid to the end of the process.
  virtual std::optional<std::string_view> environment(const char* name) = 0;
  // Makes the break keys harmless and a closed output pipe survivable, for
  // the rest of the process.
  virtual void install_signal_handlers() = 0;
  // Ends the process; does not return (a test host may throw instead).
  virtual void exit_process(int return_code) = 0;

  // Threads, for reading a large file in parts beside the program.
  // How many threads the processors run at once; 1 when it cannot be told.
  virtual unsigned processor_count() = 0;
  // Runs `work` on a thread of its own; false when none could be started.
  // `work` must not throw. A test host may run it at once instead.
  virtual bool start_thread(std::function<void()> work) = 0;
  // Waits until every thread started has ended.
  virtual void join_threads() = 0;
};

}  // namespace tarvolt::platform
