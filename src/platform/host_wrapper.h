/*
 * Passes each call of the Host interface unchanged to the one host given at construction and hands
 * its answer back. Handles and failures are therefore the inner host's own, and a derived class
 * changes a call by overriding it while the rest go straight through. An override that gives out
 * handles of its own has to allow for this: the calls it leaves alone pass those handles to the
 * inner host.
 */
#pragma once

#include <utility>

#include "platform/host.h"

namespace tarvolt::platform {

// A host that hands every call to another one. Test hosts derive from it and
// override only the calls they change.
class HostWrapper : public Host {
 public:
  // Only a reference is kept, so the inner host must outlive the wrapper.
  explicit HostWrapper(Host& inner) : inner_(inner) {}

  bool drive_present(char drive) override { return inner_.drive_present(drive); }
  std::optional<std::string> current_directory(char drive) override {
    return inner_.current_directory(drive);
  }
  std::optional<DriveOrigin> drive_origin(char drive) override {
    return inner_.drive_origin(drive);
  }
  Outcome<FileHandle> open_read(const std::string& path) override { return inner_.open_read(path); }
  Outcome<FileHandle> open_write(const std::string& path) override {
    return inner_.open_write(path);
  }
  Failure create(const std::string& path) override { return inner_.create(path); }
  Failure check_write(const std::string& path) override { return inner_.check_write(path); }
  Outcome<std::size_t> read(FileHandle file, char* buffer, std::size_t size) override {
    return inner_.read(file, buffer, size);
  }
  bool may_read_ahead(FileHandle file) override { return inner_.may_read_ahead(file); }
  std::uint64_t size_at_opening(FileHandle file) override { return inner_.size_at_opening(file); }
  Outcome<std::size_t> read_at(FileHandle file, std::uint64_t offset, char* buffer,
                               std::size_t size) override {
    return inner_.read_at(file, offset, buffer, size);
  }
  void forget_cached(FileHandle file, std::uint64_t offset, std::uint64_t size) override {
    inner_.forget_cached(file, offset, size);
  }
  Outcome<std::size_t> write(FileHandle file, std::string_view bytes) override {
    return inner_.write(file, bytes);
  }
  Failure cut(FileHandle file) override { return inner_.cut(file); }
  Failure close(FileHandle file) override { return inner_.close(file); }
  // The one call that Host answers by itself: without this override the class would still compile,
  // but a commit the inner host could not confirm would pass as confirmed.
  std::optional<UnconfirmedCommit> unconfirmed_commit() override {
    return inner_.unconfirmed_commit();
  }
  void discard(FileHandle file) override { inner_.discard(file); }
  std::optional<std::string> host_name(const std::string& path) override {
    return inner_.host_name(path);
  }
  // Tells of the last file call that reached the inner host, so a failure that an override makes
  // up by itself has no words here.
  std::optional<std::string> failure_message() override { return inner_.failure_message(); }

  bool is_terminal(StandardHandle handle) override { return inner_.is_terminal(handle); }
  std::optional<int> terminal_columns() override { return inner_.terminal_columns(); }
  void write_output(std::string_view bytes) override { inner_.write_output(bytes); }
  void write_error(std::string_view bytes) override { inner_.write_error(bytes); }
  std::optional<std::string> output_failure() override { return inner_.output_failure(); }

  void pause_briefly() override { inner_.pause_briefly(); }
  void flush_keyboard() override { inner_.flush_keyboard(); }
  void read_key() override { inner_.read_key(); }

  std::optional<std::string_view> environment(const char* name) override {
    return inner_.environment(name);
  }
  void install_signal_handlers() override { inner_.install_signal_handlers(); }
  void exit_process(int return_code) override { inner_.exit_process(return_code); }

  unsigned processor_count() override { return inner_.processor_count(); }
  bool start_thread(std::function<void()> work) override {
    // The by-value parameter is this call's own copy and is not used again, so it can be moved on.
    return inner_.start_thread(std::move(work));
  }
  void join_threads() override { inner_.join_threads(); }

 protected:
  // For overrides that still need the host beneath: calling the same method on themselves,
  // unqualified, would recurse without end.
  Host& inner() { return inner_; }

 private:
  // Cannot be pointed at another host later; a copied wrapper shares the same one.
  Host& inner_;
};

}  // namespace tarvolt::platform
