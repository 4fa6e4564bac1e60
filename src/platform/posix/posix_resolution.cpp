/*
 * Resolves a path one name at a time, holding each directory open so that later renames cannot
 * shift the ground. Names still to be walked wait in a queue; a followed link puts its target's
 * names at the queue's front, so links and plain names go through the same loop. The walk stops at
 * the last name without opening it. Opening is a separate step that walks the whole path again
 * when that name vanished or became a link in between.
 */
#include "platform/posix/posix_resolution.h"

#include <cerrno>
#include <climits>
#include <deque>
#include <string_view>
#include <utility>

#include "platform/posix/posix_failure.h"
#include "platform/posix/posix_files.h"

namespace tarvolt::platform {

namespace {

// As many links as the kernel follows on one path before it says ELOOP.
constexpr int most_links = 40;

// O_PATH asks for no read permission on the directory itself, so a directory that may be searched
// but not listed can still be walked through.
constexpr int directory_flags = O_PATH | O_DIRECTORY | O_CLOEXEC;

// The names of `path` in order, at the front of `pending`; "." and empty
// names count for nothing.
void put_in_front(std::deque<std::string>& pending, std::string_view path) {
  std::deque<std::string> names;
  while (!path.empty()) {
    const std::size_t end = path.find('/');
    const std::string_view name = path.substr(0, end);
    if (!name.empty() && name != ".") names.emplace_back(name);
    if (end == std::string_view::npos) break;
    path.remove_prefix(end + 1);
  }
  pending.insert(pending.begin(), names.begin(), names.end());
}

// "/srv/bbs" gives "/srv"; "/srv" and "/" both give "/".
std::string parent_of(const std::string& path) {
  const std::size_t slash = path.rfind('/');
  return slash == 0 || slash == std::string::npos ? "/" : path.substr(0, slash);
}

// Gives "ann (user 1000)", or "(user 1000)" when the number has no name.
std::string user_called(const PosixCalls& calls, uid_t user) {
  const char* name = calls.user_name(user);
  std::string words = name != nullptr ? std::string(name) + " (" : "(";
  return words + "user " + std::to_string(user) + ")";
}

// The walk so far: the directory reached, and its path for the operator.
struct Walk {
  int directory = -1;
  std::string path{};
  int links = 0;
};

// Takes ownership of `directory` and closes the one held before, so a step opens the new directory
// from the old one first.
void move_to(const PosixCalls& calls, Walk& walk, int directory, std::string path) {
  close_descriptor(calls, walk.directory);
  walk.directory = directory;
  walk.path = std::move(path);
}

// Whether the link `name` in the walk's directory may be followed; when it
// may not, the words that say why are kept for the operator.
bool may_follow(const PosixCalls& calls, const Walk& walk, const std::string& name,
                const struct stat& link, std::string_view target) {
  if (link.st_uid == calls.geteuid() || link.st_uid == 0) return true;
  struct stat led_to {};
  // Without AT_SYMLINK_NOFOLLOW this looks at the end of the link, through any further links, so
  // the owner compared is that of the final file.
  const bool found = calls.fstatat(walk.directory, name.c_str(), &led_to, 0) == 0;
  if (found && led_to.st_uid == link.st_uid) return true;
  std::string words = "the symbolic link " + joined(walk.path, name) + ", owned by " +
                      user_called(calls, link.st_uid) + ", leads to " + std::string(target);
  words += found ? ", owned by " + user_called(calls, led_to.st_uid) : ", which does not exist";
  keep_refusal(EACCES, {words,
                        "; such a link is followed only when its owner is the run's user "
                        "or root, or owns what it leads to"});
  return false;
}

// Follows the link `name`: its target's names go in front of the rest.
Failure follow(const PosixCalls& calls, Walk& walk, const std::string& name,
               const struct stat& link, std::deque<std::string>& pending) {
  // The count runs over the whole walk, not one name, so links that lead to each other end here:
  // the 41st fails.
  if (++walk.links > most_links) return failure_of(ELOOP);
  std::string target(PATH_MAX, '\0');
  const ssize_t length = calls.readlinkat(walk.directory, name.c_str(), target.data(), PATH_MAX);
  if (length < 0) return failure_of(errno);
  // readlinkat writes no terminating null; its result alone tells where the target ends.
  target.resize(static_cast<std::size_t>(length));
  if (!may_follow(calls, walk, name, link, target)) return Failure::access_denied;
  // A relative target needs no move, since its names count from the directory the link lies in,
  // which the walk still holds.
  if (target.starts_with('/')) {
    const int root = calls.openat(AT_FDCWD, "/", directory_flags, 0);
    if (root < 0) return failure_of(errno);
    move_to(calls, walk, root, "/");
  }
  put_in_front(pending, target);
  return Failure::none;
}

// One step of the walk: `name` (not the last) into the walk's directory. A
// link laid under the name since its look puts the name back, to be looked
// at again.
Failure step_into(const PosixCalls& calls, Walk& walk, std::string name,
                  std::deque<std::string>& pending) {
  if (name == "..") {
    const int parent = calls.openat(walk.directory, "..", directory_flags, 0);
    if (parent < 0) return failure_of(errno);
    move_to(calls, walk, parent, parent_of(walk.path));
    return Failure::none;
  }
  // The look and this opening are two calls; O_NOFOLLOW keeps a link laid in between from being
  // followed without the owner check.
  const int next = calls.openat(walk.directory, name.c_str(), directory_flags | O_NOFOLLOW, 0);
  if (next >= 0) {
    move_to(calls, walk, next, joined(walk.path, name));
    return Failure::none;
  }
  const int error = errno;
  if (error == ELOOP && ++walk.links <= most_links) {
    pending.push_front(std::move(name));
    return Failure::none;
  }
  keep_failure(error);
  return error == ENOENT || error == ENOTDIR || error == ELOOP ? Failure::path_not_found
                                                               : failure_of(error);
}

// Walks the names in `pending` up to the last, which it gives in `last`.
Failure walk_names(const PosixCalls& calls, Walk& walk, std::deque<std::string>& pending,
                   std::string& last) {
  while (!pending.empty()) {
    std::string name = std::move(pending.front());
    pending.pop_front();
    // Handled before the look and even as the last name, so a path ending in ".." leaves `last`
    // empty.
    if (name == "..") {
      if (const Failure failure = step_into(calls, walk, name, pending); failure != Failure::none) {
        return failure;
      }
      continue;
    }
    struct stat status {};
    if (calls.fstatat(walk.directory, name.c_str(), &status, AT_SYMLINK_NOFOLLOW) != 0) {
      const int error = errno;
      if (error != ENOENT) return failure_of(error);
      // Only the last name may be missing; with more names to come, this one had to be a
      // directory.
      if (!pending.empty()) {
        keep_failure(ENOENT);
        return Failure::path_not_found;
      }
      status.st_mode = 0;  // a last name that is not there yet
    }
    if (S_ISLNK(status.st_mode)) {
      if (const Failure failure = follow(calls, walk, name, status, pending);
          failure != Failure::none) {
        return failure;
      }
      // A link in the last place goes round again too: `last` becomes the final name of its
      // target, not the link's own.
      continue;
    }
    if (pending.empty()) {
      last = std::move(name);
      return Failure::none;
    }
    if (const Failure failure = step_into(calls, walk, std::move(name), pending);
        failure != Failure::none) {
      return failure;
    }
  }
  return Failure::none;
}

}  // namespace

Outcome<Location> resolve(const PosixCalls& calls, const std::string& start,
                          std::string_view path) {
  Walk walk{.directory = calls.openat(AT_FDCWD, start.c_str(), directory_flags, 0), .path = start};
  if (walk.directory < 0) return {{}, failure_of(errno)};
  std::deque<std::string> pending;
  put_in_front(pending, path);
  std::string last;
  Failure failure = Failure::none;
  // Walk has no destructor, so its directory must be closed by hand when a string or the queue
  // runs out of memory.
  try {
    failure = walk_names(calls, walk, pending, last);
  } catch (...) {
    close_descriptor(calls, walk.directory);
    throw;
  }
  // No last name is left for "", "/" or "a/..": the path ends at a directory already entered.
  if (failure == Failure::none && last.empty()) failure = failure_of(EISDIR);
  if (failure != Failure::none) {
    close_descriptor(calls, walk.directory);
    return {{}, failure};
  }
  // The open directory passes to the caller, who gives it back through close_location.
  return {Location{walk.directory, std::move(last)}};
}

Outcome<int> open_resolved(const PosixCalls& calls, const std::string& start, std::string_view path,
                           int flags, Location& location) {
  for (int attempt = 1;; ++attempt) {
    Outcome<Location> resolved = resolve(calls, start, path);
    if (!resolved.ok()) return {-1, resolved.failure};
    int descriptor = -1;
    do {
      descriptor = calls.openat(resolved.value.directory, resolved.value.name.c_str(),
                                flags | O_NOFOLLOW, 0);
    } while (descriptor < 0 && errno == EINTR);
    if (descriptor >= 0) {
      // The caller now owns both the descriptor and the directory; a directory `location` held
      // before is overwritten, not closed.
      location = std::move(resolved.value);
      return {descriptor};
    }
    // Saved first, as closing the directory may change errno.
    const int error = errno;
    close_location(calls, resolved.value);
    // A file that is simply absent also gives ENOENT, so without O_CREAT it uses up the attempts
    // before the failure is reported.
    if ((error != ENOENT && error != ELOOP) || attempt == open_attempts)
      return {-1, failure_of(error)};
    pause_a_moment(calls);
  }
}

void close_location(const PosixCalls& calls, Location& location) {
  if (location.directory >= 0) close_descriptor(calls, location.directory);
  // Makes a second call harmless.
  location.directory = -1;
}

}  // namespace tarvolt::platform
