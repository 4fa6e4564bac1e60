/*
 * Builds a table from the letters A to Z to host directories out of environment variables, then
 * answers from it. Roots are resolved once, when the map is made, and an empty string marks an
 * absent drive. The working directory, by contrast, is asked for afresh on each call and compared
 * with the stored root.
 */
#include "platform/posix/drive_map.h"

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <system_error>

namespace tarvolt::platform {

namespace {

bool is_drive(char drive) {
  return drive >= 'A' && drive <= 'Z';
}

// Resolved, so that it compares with the working directory, which the host
// always gives without symbolic links.
std::string resolved_directory(const std::filesystem::path& directory) {
  std::error_code error;
  std::filesystem::path resolved = std::filesystem::canonical(directory, error);
  if (error || !std::filesystem::is_directory(resolved, error)) return "";
  return resolved.string();
}

}  // namespace

DriveMap DriveMap::from_environment() {
  DriveMap map;
  for (char drive = 'A'; drive <= 'Z'; ++drive) {
    const std::string name = std::string("TARVOLT_DRIVE_") + drive;
    const char* value = std::getenv(name.c_str());  // NOLINT(concurrency-mt-unsafe): one thread
    std::error_code error;
    std::filesystem::path directory;
    if (value != nullptr && *value != '\0') {
      directory = value;
    } else if (drive == 'C') {
      directory = std::filesystem::current_path(error);
    }
    // When the working directory cannot be read, C: stays absent.
    if (!error && !directory.empty()) {
      map.roots_[static_cast<std::size_t>(drive - 'A')] = resolved_directory(directory);
    }
  }
  return map;
}

std::optional<std::string> DriveMap::root(char drive) const {
  if (!is_drive(drive)) return std::nullopt;
  const std::string& found = roots_[static_cast<std::size_t>(drive - 'A')];
  if (found.empty()) return std::nullopt;
  return found;
}

std::optional<std::string> DriveMap::current_directory(char drive) const {
  const std::optional<std::string> drive_root = root(drive);
  if (!drive_root) return std::nullopt;
  std::error_code error;
  const std::string working = std::filesystem::current_path(error).string();
  if (error) return std::nullopt;

  // The closing slash keeps a root /srv/sp from matching /srv/spare; a root of / already has it.
  const std::string prefix = drive_root->back() == '/' ? *drive_root : *drive_root + '/';
  // At the root itself the working directory lacks the closing slash, so that case ends here too.
  if (!working.starts_with(prefix)) return "";
  std::string below = working.substr(prefix.size());
  std::replace(below.begin(), below.end(), '/', '\\');
  return below;
}

}  // namespace tarvolt::platform
