#include "platform/posix/posix_case_search.h"

#include <cerrno>

#include "platform/posix/posix_failure.h"
#include "platform/posix/posix_files.h"

namespace tarvolt::platform {

namespace {

char upper(char c) {
  return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c;
}
char lower(char c) {
  return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

bool same_ignoring_case(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (upper(a[i]) != upper(b[i])) return false;
  }
  return true;
}

std::string lower_case(std::string_view name) {
  std::string lowered(name);
  for (char& c : lowered) c = lower(c);
  return lowered;
}

bool is_there(const PosixCalls& calls, const std::string& path) {
  struct stat status {};
  return calls.fstatat(AT_FDCWD, path.c_str(), &status, AT_SYMLINK_NOFOLLOW) == 0;
}

struct Listing {
  const std::vector<std::string>* names = nullptr;  // nothing when it cannot be listed
  Failure failure = Failure::none;
};

// The names of a host directory but "." and "..", listed once.
Listing list_directory(const PosixCalls& calls, const std::string& directory, Listings& listings) {
  if (const auto listed = listings.find(directory); listed != listings.end()) {
    return {&listed->second};
  }
  DIR* listing = calls.opendir(directory.c_str());
  if (listing == nullptr) {
    const int error = errno;
    return {nullptr, error == ENOENT ? Failure::path_not_found : failure_of(error)};
  }
  std::vector<std::string> names;
  Failure failure = Failure::none;
  for (;;) {
    errno = 0;
    const dirent* entry = calls.readdir(listing);
    if (entry == nullptr) {
      if (errno != 0) failure = failure_of(errno);
      break;
    }
    const std::string_view name = entry->d_name;
    if (name != "." && name != "..") names.emplace_back(name);
  }
  calls.closedir(listing);
  if (failure != Failure::none) return {nullptr, failure};
  return {&listings.emplace(directory, std::move(names)).first->second};
}

// The entry that stands for `wanted`. An exact match wins; among entries
// that differ from it only in the case of letters, the lowest in plain byte
// order is taken, so that the choice never depends on the order in which
// the host lists the directory. "." and ".." never match, so that no path
// leaves its drive.
const std::string* matching_entry(const std::vector<std::string>& names, std::string_view wanted) {
  const std::string* found = nullptr;
  for (const std::string& name : names) {
    if (name == wanted) return &name;
    if (same_ignoring_case(name, wanted) && (found == nullptr || name < *found)) found = &name;
  }
  return found;
}

}  // namespace

Outcome<std::string> path_in_any_case(const PosixCalls& calls, const std::string& root,
                                      const std::vector<std::string_view>& names,
                                      Listings& listings) {
  std::string path = root;
  for (std::size_t i = 0; i < names.size(); ++i) {
    const bool last = i + 1 == names.size();
    const bool plain = names[i] != "." && names[i] != "..";
    // A name there as spelled needs no listing: an exact match wins anyway.
    if (plain && is_there(calls, joined(path, names[i]))) {
      path = joined(path, names[i]);
      continue;
    }
    const Listing listing = list_directory(calls, path, listings);
    if (listing.failure != Failure::none) return {"", listing.failure};
    const std::string* entry = matching_entry(*listing.names, names[i]);
    // A listing may miss a name that another process renames meanwhile
    // (btrfs does); the name in lower case, there when looked at, is trusted.
    if (entry == nullptr && plain && is_there(calls, joined(path, lower_case(names[i])))) {
      path = joined(path, lower_case(names[i]));
      continue;
    }
    if (entry == nullptr) {
      for (std::size_t rest = i; rest < names.size(); ++rest) {
        path = joined(path, lower_case(names[rest]));
      }
      keep_failure(ENOENT);  // what opening it would have said
      return {std::move(path), last ? Failure::not_found : Failure::path_not_found};
    }
    path = joined(path, *entry);
  }
  return {path};
}

}  // namespace tarvolt::platform
