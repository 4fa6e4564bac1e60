/*
 * Builds random hidden names for a rewrite's new file and deletes old files that bear such names.
 * make_replacement() clears leftovers before it creates its file, and each naming attempt then
 * draws a fresh name. The builder, the matcher and hidden_name_room must agree on the form of the
 * name.
 */
#include "platform/posix/posix_hidden_names.h"

#include <cerrno>

#include "platform/posix/posix_failure.h"

namespace tarvolt::platform {

namespace {

constexpr std::size_t name_part = 32;
constexpr std::size_t digits = 16;
constexpr std::string_view hex_digits = "0123456789abcdef";

// A run takes well under a second to write its file; one that has not
// touched its file for this long is gone.
constexpr std::time_t leftover_age = std::time_t{10} * 60;

bool is_leftover(const struct stat& status, uid_t owner, std::time_t now) {
  // Linking a file renews only its change time, so one written long ago but named just now still
  // counts as young.
  return S_ISREG(status.st_mode) && status.st_uid == owner &&
         now - status.st_mtime > leftover_age && now - status.st_ctime > leftover_age;
}

}  // namespace

Failure unpredictable_name(const PosixCalls& calls, std::string_view name, std::string& hidden) {
  unsigned char random[digits / 2];
  if (calls.getrandom(random, sizeof random, 0) != static_cast<ssize_t>(sizeof random)) {
    return failure_of(errno);
  }
  // Assigning drops the name of a failed attempt but keeps the reserved room.
  hidden = '.';
  hidden += name.substr(0, name_part);
  hidden += '.';
  for (const unsigned char byte : random) {
    // Byte 0xa7 gives "a", then "7"; 8 bytes give 16 digits.
    hidden += hex_digits[byte >> 4];
    hidden += hex_digits[byte & 15];
  }
  return Failure::none;
}

bool is_hidden_name_for(std::string_view entry, std::string_view name) {
  const std::string_view part = name.substr(0, name_part);
  // For "a.txt" the length must be 1 + 5 + 1 + 16 = 23; checking it first keeps the indexing in
  // range.
  if (entry.size() != 1 + part.size() + 1 + digits || entry[0] != '.' ||
      entry.substr(1, part.size()) != part || entry[1 + part.size()] != '.') {
    return false;
  }
  return entry.substr(entry.size() - digits).find_first_not_of(hex_digits) ==
         std::string_view::npos;
}

bool remove_leftovers(const PosixCalls& calls, int directory, std::string_view name, uid_t owner) {
  // A descriptor of its own for the listing, which takes it over.
  const int listed = calls.openat(directory, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC, 0);
  if (listed < 0) return false;
  DIR* listing = calls.fdopendir(listed);
  if (listing == nullptr) {
    // Without a listing, closedir() will not close the descriptor.
    calls.close(listed);
    return false;
  }
  const std::time_t now = calls.now();
  bool removed = false;
  while (const dirent* entry = calls.readdir(listing)) {
    if (!is_hidden_name_for(entry->d_name, name)) continue;
    struct stat status {};
    if (calls.fstatat(directory, entry->d_name, &status, AT_SYMLINK_NOFOLLOW) == 0 &&
        is_leftover(status, owner, now) && calls.unlinkat(directory, entry->d_name, 0) == 0) {
      // The caller then counts the target's links again, since a leftover may have been one.
      removed = true;
    }
  }
  calls.closedir(listing);
  return removed;
}

}  // namespace tarvolt::platform
