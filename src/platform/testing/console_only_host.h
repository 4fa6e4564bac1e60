#pragma once

#include "platform/host.h"

namespace tarvolt::platform {

// A host for tests of code that only prints: the console calls are left to
// the test, everything else answers as a machine without files would.
class ConsoleOnlyHost : public Host {
 public:
  bool drive_present(char /*drive*/) override { return false; }
  std::optional<std::string> current_directory(char /*drive*/) override { return std::nullopt; }
  Outcome<FileHandle> open_read(const std::string& /*path*/) override {
    return {{}, Failure::not_found};
  }
  Outcome<FileHandle> open_write(const std::string& /*path*/) override {
    return {{}, Failure::not_found};
  }
  Failure create(const std::string& /*path*/) override { return Failure::path_not_found; }
  bool may_read_ahead(FileHandle /*file*/) override { return false; }
  Outcome<std::size_t> read(FileHandle /*file*/, char* /*buffer*/, std::size_t /*size*/) override {
    return {0, Failure::other};
  }
  Outcome<std::size_t> write(FileHandle /*file*/, std::string_view /*bytes*/) override {
    return {0, Failure::other};
  }
  Failure cut(FileHandle /*file*/) override { return Failure::other; }
  Failure close(FileHandle /*file*/) override { return Failure::other; }
  void discard(FileHandle /*file*/) override {}
  void pause_briefly() override {}
  void flush_keyboard() override {}
  void read_key() override {}
  std::optional<std::string_view> environment(const char* /*name*/) override {
    return std::nullopt;
  }
  void install_signal_handlers() override {}
  void exit_process(int /*return_code*/) override {}
};

}  // namespace tarvolt::platform
