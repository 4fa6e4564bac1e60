#pragma once

// For the tests of a host: a fresh directory that stands for a drive, made
// and removed by the test, and its files read and written by the test's own
// means rather than the host's.

#include <filesystem>
#include <fstream>
#include <random>
#include <set>
#include <sstream>
#include <string>
#include <string_view>

#include "platform/host.h"

namespace tarvolt::platform {

// The names in a folder of the host's file system.
inline std::set<std::string> names_in_folder(const std::filesystem::path& folder) {
  std::set<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(folder)) {
    names.insert(entry.path().filename().string());
  }
  return names;
}

// Rewrites the file at `path` as a channel does: opened for writing, cut,
// written, closed; the first failure met.
inline Failure rewrite_as_a_channel(Host& host, const std::string& path, std::string_view bytes) {
  const Outcome<FileHandle> opened = host.open_write(path);
  if (!opened.ok()) return opened.failure;
  Failure failure = host.cut(opened.value);
  if (failure == Failure::none) failure = host.write(opened.value, bytes).failure;
  const Failure closed = host.close(opened.value);
  return failure != Failure::none ? failure : closed;
}

class TestDriveFolder {
 public:
  TestDriveFolder() {
    std::random_device random;
    root_ = std::filesystem::temp_directory_path() / ("tarvolt-test-" + std::to_string(random()));
    std::filesystem::create_directories(root_);
  }
  ~TestDriveFolder() {
    std::error_code ignored;
    std::filesystem::remove_all(root_, ignored);
  }
  TestDriveFolder(const TestDriveFolder&) = delete;
  TestDriveFolder& operator=(const TestDriveFolder&) = delete;

  [[nodiscard]] const std::filesystem::path& root() const { return root_; }

  void write(const std::string& relative, std::string_view bytes) const {
    const std::filesystem::path path = root_ / relative;
    std::filesystem::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << bytes;
  }
  [[nodiscard]] std::string read(const std::string& relative) const {
    std::ifstream file(root_ / relative, std::ios::binary);
    std::stringstream bytes;
    bytes << file.rdbuf();
    return bytes.str();
  }
  [[nodiscard]] std::set<std::string> names_in(const std::string& relative) const {
    return names_in_folder(root_ / relative);
  }

 private:
  std::filesystem::path root_;
};

}  // namespace tarvolt::platform
