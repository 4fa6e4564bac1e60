#include "platform/posix/posix_drives.h"

#include <algorithm>
#include <climits>
#include <vector>

namespace tarvolt::platform {

namespace {

bool is_drive(char drive) {
  return drive >= 'A' && drive <= 'Z';
}

// Only for letters that is_drive accepts; anything else would index outside the table.
std::size_t index_of(char drive) {
  return static_cast<std::size_t>(drive - 'A');
}

std::optional<std::string> working_directory(const PosixCalls& calls) {
  // A working directory too long for the buffer makes getcwd fail, and then counts as unknown.
  std::array<char, PATH_MAX> buffer{};
  if (calls.getcwd(buffer.data(), buffer.size()) == nullptr) return std::nullopt;
  return std::string(buffer.data());
}

// Resolved, so that it compares with the working directory, which the host
// always gives without symbolic links; "" when it names no directory.
std::string resolved_directory(const PosixCalls& calls, const std::string& directory) {
  std::array<char, PATH_MAX> buffer{};
  if (calls.realpath(directory.c_str(), buffer.data()) == nullptr) return "";
  struct stat status {};
  if (calls.stat(buffer.data(), &status) != 0 || !S_ISDIR(status.st_mode)) return "";
  return buffer.data();
}

// The names of a canonical path below its drive's root; either slash
// separates them, and an empty name counts for nothing.
std::vector<std::string_view> names_below_root(std::string_view rest) {
  // The names are views into the caller's text, which must outlive them. For example, \SP\\CFG
  // gives SP and CFG: the leading and the doubled separator each leave an empty name, which is
  // dropped.
  std::vector<std::string_view> names;
  while (!rest.empty()) {
    const std::size_t end = rest.find_first_of("\\/");
    if (end != 0) names.push_back(rest.substr(0, end));
    if (end == std::string_view::npos) break;
    rest.remove_prefix(end + 1);
  }
  return names;
}

}  // namespace

PosixDrives PosixDrives::from_environment(const PosixCalls& calls) {
  PosixDrives drives;
  for (char drive = 'A'; drive <= 'Z'; ++drive) {
    const std::string name = std::string("TARVOLT_DRIVE_") + drive;
    const char* value = calls.getenv(name.c_str());
    std::optional<std::string> directory;
    if (value != nullptr && *value != '\0') {
      directory = value;
    } else if (drive == 'C') {
      directory = working_directory(calls);
    }
    if (directory) drives.roots_[index_of(drive)] = resolved_directory(calls, *directory);
  }
  return drives;
}

std::optional<std::string> PosixDrives::root(char drive) const {
  // The range check comes first, since it guards the index.
  if (!is_drive(drive) || roots_[index_of(drive)].empty()) return std::nullopt;
  return roots_[index_of(drive)];
}

std::optional<std::string> PosixDrives::root_of(std::string_view canonical) const {
  if (canonical.size() < 2 || canonical[1] != ':') return std::nullopt;
  const char letter = canonical[0];
  return root(letter >= 'a' && letter <= 'z' ? static_cast<char>(letter - 'a' + 'A') : letter);
}

std::optional<std::string> PosixDrives::current_directory(const PosixCalls& calls,
                                                          char drive) const {
  const std::optional<std::string> drive_root = root(drive);
  if (!drive_root) return std::nullopt;
  const std::optional<std::string> working = working_directory(calls);
  if (!working) return std::nullopt;

  // With the slash added, a root /srv/sp does not take in /srv/spare. A working directory equal to
  // the root fails the test as well and gives "".
  const std::string prefix = drive_root->back() == '/' ? *drive_root : *drive_root + '/';
  if (!working->starts_with(prefix)) return "";
  std::string below = working->substr(prefix.size());
  std::replace(below.begin(), below.end(), '/', '\\');
  return below;
}

Outcome<std::string> PosixDrives::host_path(const PosixCalls& calls, std::string_view canonical,
                                            Listings& listings) const {
  const std::optional<std::string> drive_root = root_of(canonical);
  if (!drive_root) return {"", Failure::path_not_found};
  return path_in_any_case(calls, *drive_root, names_below_root(canonical.substr(2)), listings);
}

}  // namespace tarvolt::platform
