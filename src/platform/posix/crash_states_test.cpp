// What a power loss during a rewrite of the greeting file may leave on the
// disk. The rewrite runs on a real directory; each host call that changes the
// disk is recorded as its effect on inodes and directory entries. A power
// loss after any number of those calls keeps what a later flush made durable
// (a file's data and mode by fsync of the file, a directory's entries by
// fsync of the directory) and may keep or lose every other effect, in any
// combination, applied in the order of the calls. Every such state must show
// the old or the whole new content under the greeting file's name (through
// its symbolic link), in a file with as many names as it had and its mode,
// and every other name and file as it was. Only a file written in place may
// show neither content, from its cut to its flush.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <deque>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iomanip>
#include <iostream>
#include <map>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "platform/posix/posix_calls.h"
#include "platform/posix/posix_host.h"
#include "platform/testing/failure_names.h"

namespace tarvolt::platform {
namespace {

namespace fs = std::filesystem;

// --- The disk as inodes and directory entries ---

enum class Kind : std::uint8_t { file, directory, symlink };

struct Inode {
  Kind kind = Kind::file;
  std::string bytes{};  // a file's content, a symbolic link's text
  mode_t mode = 0;      // the permission bits
  friend bool operator==(const Inode&, const Inode&) = default;
};

// A name in a directory, the directory given by its inode.
using Entry = std::pair<ino_t, std::string>;

struct Disk {
  ino_t root = 0;
  std::map<Entry, ino_t> entries;
  std::map<ino_t, Inode> inodes;
};

struct stat status_at(const fs::path& path) {
  struct stat status {};
  EXPECT_EQ(::lstat(path.c_str(), &status), 0) << path;
  return status;
}

Inode inode_at(const fs::path& path, const struct stat& status) {
  Inode inode{.mode = status.st_mode & 07777};
  if (S_ISDIR(status.st_mode)) {
    inode.kind = Kind::directory;
  } else if (S_ISLNK(status.st_mode)) {
    inode.kind = Kind::symlink;
    inode.bytes = fs::read_symlink(path).string();
  } else {
    std::ifstream file(path, std::ios::binary);
    std::stringstream bytes;
    bytes << file.rdbuf();
    inode.bytes = bytes.str();
  }
  return inode;
}

// Every directory, file and link below `root`, as they are on the disk now.
Disk snapshot(const fs::path& root) {
  Disk disk;
  const struct stat top = status_at(root);
  disk.root = top.st_ino;
  disk.inodes[top.st_ino] = inode_at(root, top);
  for (const fs::directory_entry& item : fs::recursive_directory_iterator(root)) {
    const struct stat status = status_at(item.path());
    const ino_t directory = status_at(item.path().parent_path()).st_ino;
    disk.entries[{directory, item.path().filename().string()}] = status.st_ino;
    disk.inodes[status.st_ino] = inode_at(item.path(), status);
  }
  return disk;
}

std::deque<std::string> names_of(const std::string& path) {
  std::deque<std::string> names;
  std::stringstream parts(path);
  for (std::string name; std::getline(parts, name, '/');) {
    if (!name.empty()) names.push_back(name);
  }
  return names;
}

struct Found {
  Entry entry;  // the last one on the way, after any symbolic link
  ino_t inode = 0;
};

// Where `path`, relative to the root, leads on `disk`; relative symbolic
// links are followed, as the host follows them.
std::optional<Found> resolve(const Disk& disk, const std::string& path) {
  std::vector<ino_t> directories{disk.root};
  std::deque<std::string> names = names_of(path);
  int links = 0;
  while (!names.empty()) {
    const std::string name = names.front();
    names.pop_front();
    if (name == "..") {
      if (directories.size() > 1) directories.pop_back();
      continue;
    }
    if (name == ".") continue;
    const Entry entry{directories.back(), name};
    const auto named = disk.entries.find(entry);
    if (named == disk.entries.end()) return std::nullopt;
    const auto inode = disk.inodes.find(named->second);
    if (inode == disk.inodes.end()) return std::nullopt;
    if (inode->second.kind == Kind::symlink) {
      const std::deque<std::string> text = names_of(inode->second.bytes);
      if (++links > 8 || inode->second.bytes.starts_with('/')) return std::nullopt;
      names.insert(names.begin(), text.begin(), text.end());
    } else if (names.empty()) {
      return Found{entry, named->second};
    } else if (inode->second.kind == Kind::directory) {
      directories.push_back(named->second);
    } else {
      return std::nullopt;
    }
  }
  return std::nullopt;
}

// --- The recording ---

enum class Effect : std::uint8_t { none, entries, write, size, mode, flush_file, flush_directory };

struct Operation {
  std::string call;  // as the table shows it
  Effect effect = Effect::none;
  ino_t inode = 0;      // what is written, cut, given a mode or flushed
  off_t offset = 0;     // write: where; size: the new size
  std::string bytes{};  // write
  mode_t mode = 0;
  // Each entry's inode after the call, or nothing where it was removed; an
  // exchange or a rename is these two assignments at once.
  std::vector<std::pair<Entry, std::optional<ino_t>>> entries{};
};

bool changes_disk(const Operation& operation) {
  return operation.effect == Effect::entries || operation.effect == Effect::write ||
         operation.effect == Effect::size || operation.effect == Effect::mode;
}

struct Log {
  std::vector<Operation> operations;
  std::map<ino_t, Inode> born;  // files made by the run: empty, with their first mode
  std::map<int, off_t> offsets;
};

struct stat status_of(int descriptor) {
  struct stat status {};
  EXPECT_EQ(::fstat(descriptor, &status), 0) << descriptor;
  return status;
}

std::optional<ino_t> inode_named(int directory, const char* path) {
  struct stat status {};
  if (::fstatat(directory, path, &status, AT_SYMLINK_NOFOLLOW) != 0) return std::nullopt;
  return status.st_ino;
}

Entry entry_of(int directory, const char* path) {
  const std::string name(path);
  const std::size_t slash = name.rfind('/');
  std::string parent = ".";
  if (slash != std::string::npos) parent = slash == 0 ? "/" : name.substr(0, slash);
  struct stat status {};
  EXPECT_EQ(::fstatat(directory, parent.c_str(), &status, 0), 0) << parent;
  return {status.st_ino, slash == std::string::npos ? name : name.substr(slash + 1)};
}

void note_open(Log& log, const std::string& call, int directory, const char* path, int flags,
               int descriptor) {
  log.offsets[descriptor] = 0;
  const struct stat status = status_of(descriptor);
  const bool unnamed = (flags & O_TMPFILE) == O_TMPFILE;
  if (unnamed || (flags & O_CREAT) != 0) {
    log.born.try_emplace(status.st_ino, Inode{.mode = status.st_mode & 07777});
  }
  // An unnamed file is an inode that no entry names until linkat gives it
  // one: its making changes nothing a power loss could show.
  if (unnamed) {
    log.operations.push_back({.call = call + " O_TMPFILE", .inode = status.st_ino});
  } else if ((flags & O_CREAT) != 0) {
    log.operations.push_back({.call = call + " O_CREAT",
                              .effect = Effect::entries,
                              .entries = {{entry_of(directory, path), status.st_ino}}});
  }
  if ((flags & O_TRUNC) != 0) {
    log.operations.push_back(
        {.call = call + " O_TRUNC", .effect = Effect::size, .inode = status.st_ino});
  }
}

void record_opens(PosixCalls& calls, const std::shared_ptr<Log>& log) {
  auto open = calls.open;
  calls.open = [open, log](const char* path, int flags, mode_t mode) {
    const int descriptor = open(path, flags, mode);
    if (descriptor >= 0) note_open(*log, "open", AT_FDCWD, path, flags, descriptor);
    return descriptor;
  };
  auto openat = calls.openat;
  calls.openat = [openat, log](int directory, const char* path, int flags, mode_t mode) {
    const int descriptor = openat(directory, path, flags, mode);
    if (descriptor >= 0) note_open(*log, "openat", directory, path, flags, descriptor);
    return descriptor;
  };
}

void record_content(PosixCalls& calls, const std::shared_ptr<Log>& log) {
  auto write = calls.write;
  calls.write = [write, log](int descriptor, const void* bytes, std::size_t size) {
    const ssize_t put = write(descriptor, bytes, size);
    if (put <= 0) return put;
    off_t& offset = log->offsets[descriptor];
    log->operations.push_back(
        {.call = "write " + std::to_string(put) + " at " + std::to_string(offset),
         .effect = Effect::write,
         .inode = status_of(descriptor).st_ino,
         .offset = offset,
         .bytes = std::string(static_cast<const char*>(bytes), static_cast<std::size_t>(put))});
    offset += put;
    return put;
  };
  auto lseek = calls.lseek;
  calls.lseek = [lseek, log](int descriptor, off_t offset, int whence) {
    const off_t position = lseek(descriptor, offset, whence);
    if (position >= 0) log->offsets[descriptor] = position;
    return position;
  };
  auto ftruncate = calls.ftruncate;
  calls.ftruncate = [ftruncate, log](int descriptor, off_t size) {
    const int done = ftruncate(descriptor, size);
    if (done != 0) return done;
    log->operations.push_back({.call = "ftruncate " + std::to_string(size),
                               .effect = Effect::size,
                               .inode = status_of(descriptor).st_ino,
                               .offset = size});
    return done;
  };
}

std::string octal(mode_t mode) {
  std::ostringstream text;
  text << std::oct << std::setw(4) << std::setfill('0') << mode;
  return text.str();
}

void record_flushes(PosixCalls& calls, const std::shared_ptr<Log>& log) {
  auto fchmod = calls.fchmod;
  calls.fchmod = [fchmod, log](int descriptor, mode_t mode) {
    const int done = fchmod(descriptor, mode);
    if (done != 0) return done;
    const struct stat status = status_of(descriptor);
    log->operations.push_back({.call = "fchmod " + octal(status.st_mode & 07777),
                               .effect = Effect::mode,
                               .inode = status.st_ino,
                               .mode = status.st_mode & 07777});
    return done;
  };
  auto fsync = calls.fsync;
  calls.fsync = [fsync, log](int descriptor) {
    const int done = fsync(descriptor);
    if (done != 0) return done;
    const struct stat status = status_of(descriptor);
    const bool directory = S_ISDIR(status.st_mode);
    log->operations.push_back({.call = directory ? "fsync directory" : "fsync file",
                               .effect = directory ? Effect::flush_directory : Effect::flush_file,
                               .inode = status.st_ino});
    return done;
  };
}

Operation entry_change(std::string call,
                       std::vector<std::pair<Entry, std::optional<ino_t>>> entries) {
  return {.call = std::move(call), .effect = Effect::entries, .entries = std::move(entries)};
}

void record_entries(PosixCalls& calls, const std::shared_ptr<Log>& log) {
  auto linkat = calls.linkat;
  calls.linkat = [linkat, log](int from_directory, const char* from, int to_directory,
                               const char* to, int flags) {
    const int done = linkat(from_directory, from, to_directory, to, flags);
    if (done != 0) return done;
    log->operations.push_back(
        entry_change("linkat", {{entry_of(to_directory, to), inode_named(to_directory, to)}}));
    return done;
  };
  auto renameat2 = calls.renameat2;
  calls.renameat2 = [renameat2, log](int from_directory, const char* from, int to_directory,
                                     const char* to, unsigned flags) {
    const int done = renameat2(from_directory, from, to_directory, to, flags);
    if (done != 0) return done;
    if ((flags & RENAME_EXCHANGE) == 0) {
      log->operations.push_back(
          entry_change("renameat2", {{entry_of(from_directory, from), std::nullopt},
                                     {entry_of(to_directory, to), inode_named(to_directory, to)}}));
    } else {
      log->operations.push_back(
          entry_change("renameat2 exchange",
                       {{entry_of(from_directory, from), inode_named(from_directory, from)},
                        {entry_of(to_directory, to), inode_named(to_directory, to)}}));
    }
    return done;
  };
  auto renameat = calls.renameat;
  calls.renameat = [renameat, log](int from_directory, const char* from, int to_directory,
                                   const char* to) {
    const int done = renameat(from_directory, from, to_directory, to);
    if (done != 0) return done;
    log->operations.push_back(
        entry_change("renameat", {{entry_of(from_directory, from), std::nullopt},
                                  {entry_of(to_directory, to), inode_named(to_directory, to)}}));
    return done;
  };
  auto unlinkat = calls.unlinkat;
  calls.unlinkat = [unlinkat, log](int directory, const char* path, int flags) {
    const int done = unlinkat(directory, path, flags);
    if (done != 0) return done;
    log->operations.push_back(
        entry_change("unlinkat", {{entry_of(directory, path), std::nullopt}}));
    return done;
  };
}

// From now on, what each call through `calls` does to the disk.
std::shared_ptr<Log> record(PosixCalls& calls) {
  auto log = std::make_shared<Log>();
  record_opens(calls, log);
  record_content(calls, log);
  record_flushes(calls, log);
  record_entries(calls, log);
  return log;
}

// --- The states a power loss may leave ---

void apply(Disk& disk, const Operation& operation) {
  if (operation.effect == Effect::entries) {
    for (const auto& [entry, inode] : operation.entries) {
      if (inode) {
        disk.entries[entry] = *inode;
      } else {
        disk.entries.erase(entry);
      }
    }
  } else if (operation.effect == Effect::write) {
    std::string& bytes = disk.inodes[operation.inode].bytes;
    const auto offset = static_cast<std::size_t>(operation.offset);
    const std::size_t end = offset + operation.bytes.size();
    if (bytes.size() < end) bytes.resize(end);
    bytes.replace(offset, operation.bytes.size(), operation.bytes);
  } else if (operation.effect == Effect::size) {
    disk.inodes[operation.inode].bytes.resize(static_cast<std::size_t>(operation.offset));
  } else if (operation.effect == Effect::mode) {
    disk.inodes[operation.inode].mode = operation.mode;
  }
}

bool flush_between(const std::vector<Operation>& operations, std::size_t after, std::size_t end,
                   Effect flush, ino_t inode) {
  for (std::size_t i = after + 1; i < end; ++i) {
    if (operations[i].effect == flush && operations[i].inode == inode) return true;
  }
  return false;
}

// Whether a flush among the first `end` operations, after operation `index`,
// makes that operation durable.
bool durable(const std::vector<Operation>& operations, std::size_t index, std::size_t end) {
  const Operation& operation = operations[index];
  if (operation.effect != Effect::entries) {
    return flush_between(operations, index, end, Effect::flush_file, operation.inode);
  }
  return std::ranges::all_of(operation.entries, [&](const auto& assignment) {
    return flush_between(operations, index, end, Effect::flush_directory, assignment.first.first);
  });
}

enum class Content : std::uint8_t { old_content, new_content, neither };

// What every state must show, taken from the disk before the run.
struct Rule {
  Disk before;
  std::string path;  // the greeting file's, below the drive's root
  std::string old_content;
  std::string new_content;
  Found file{};           // where the name led before the run
  std::size_t links = 0;  // the names the file had before the run
  mode_t mode = 0;
  // The points at which neither content is no fault: the span of a file
  // written in place, from its cut to its flush. Empty for a replacement.
  std::size_t window_begin = 1;
  std::size_t window_end = 0;
};

std::size_t links_to(const Disk& disk, ino_t inode) {
  std::size_t links = 0;
  for (const auto& [entry, named] : disk.entries) links += named == inode ? 1 : 0;
  return links;
}

// A name other than the greeting file's own that no longer leads where it
// led, or a file other than it (the name file among them) that changed.
std::optional<std::string> something_else_changed(const Rule& rule, const Disk& state) {
  for (const auto& [entry, inode] : rule.before.entries) {
    if (entry == rule.file.entry) continue;
    const auto now = state.entries.find(entry);
    if (now == state.entries.end() || now->second != inode) {
      return "name " + entry.second + " moved";
    }
  }
  for (const auto& [number, inode] : rule.before.inodes) {
    if (number == rule.file.inode) continue;
    const auto now = state.inodes.find(number);
    if (now == state.inodes.end() || now->second != inode) return "another file changed";
  }
  return std::nullopt;
}

struct Verdict {
  Content content = Content::neither;
  std::string fault{};  // empty when the state holds
};

Verdict judge(const Rule& rule, const Disk& state) {
  const std::optional<Found> found = resolve(state, rule.path);
  if (!found) return {Content::neither, "no file under the name"};
  if (found->entry != rule.file.entry) return {Content::neither, "the name leads elsewhere"};
  const Inode& file = state.inodes.at(found->inode);
  Verdict verdict;
  if (file.bytes == rule.old_content) verdict.content = Content::old_content;
  if (file.bytes == rule.new_content) verdict.content = Content::new_content;
  const std::size_t links = links_to(state, found->inode);
  if (file.kind != Kind::file) {
    verdict.fault = "no regular file under the name";
  } else if (links != rule.links) {
    verdict.fault = std::to_string(links) + " links";
  } else if (file.mode != rule.mode) {
    verdict.fault = "mode " + octal(file.mode);
  } else if (const std::optional<std::string> changed = something_else_changed(rule, state)) {
    verdict.fault = *changed;
  }
  return verdict;
}

struct Tally {
  std::size_t states = 0;
  std::size_t old_content = 0;
  std::size_t new_content = 0;
  std::size_t neither = 0;
};

// More than this many effects that may each be lost would be no small
// rewrite any more; it also keeps each point at a few thousand states.
constexpr std::size_t most_loose = 12;

std::string describe_state(const std::vector<Operation>& operations,
                           const std::vector<std::size_t>& loose, std::size_t kept, std::size_t end,
                           const std::string& fault) {
  std::string lost;
  for (std::size_t bit = 0; bit < loose.size(); ++bit) {
    if ((kept >> bit & 1U) != 0) continue;
    lost += " #" + std::to_string(loose[bit] + 1) + " " + operations[loose[bit]].call;
  }
  return fault + " after " + std::to_string(end) +
         " calls, lost:" + (lost.empty() ? " none" : lost);
}

// Every state a power loss right after the first `end` operations may leave.
Tally explore_point(const Rule& rule, const Disk& base, const std::vector<Operation>& operations,
                    std::size_t end, std::vector<std::string>& faults) {
  std::vector<bool> always(end, false);
  std::vector<std::size_t> loose;
  for (std::size_t i = 0; i < end; ++i) {
    if (!changes_disk(operations[i])) continue;
    if (durable(operations, i, end)) {
      always[i] = true;
    } else {
      loose.push_back(i);
    }
  }
  Tally tally;
  if (loose.size() > most_loose) {
    faults.push_back(std::to_string(loose.size()) + " unflushed effects after " +
                     std::to_string(end) + " calls");
    return tally;
  }
  const bool neither_allowed = end >= rule.window_begin && end <= rule.window_end;
  for (std::size_t kept = 0; kept < std::size_t{1} << loose.size(); ++kept) {
    std::vector<bool> applied = always;
    for (std::size_t bit = 0; bit < loose.size(); ++bit) {
      applied[loose[bit]] = (kept >> bit & 1U) != 0;
    }
    Disk state = base;
    for (std::size_t i = 0; i < end; ++i) {
      if (applied[i]) apply(state, operations[i]);
    }
    Verdict verdict = judge(rule, state);
    ++tally.states;
    if (verdict.content == Content::old_content) ++tally.old_content;
    if (verdict.content == Content::new_content) ++tally.new_content;
    if (verdict.content == Content::neither) ++tally.neither;
    if (verdict.fault.empty() && verdict.content == Content::neither && !neither_allowed) {
      verdict.fault = "neither content";
    }
    if (!verdict.fault.empty() && faults.size() < 4) {
      faults.push_back(describe_state(operations, loose, kept, end, verdict.fault));
    }
  }
  return tally;
}

std::string table(const std::string& title, const std::vector<Operation>& operations,
                  const std::vector<Tally>& points) {
  std::ostringstream text;
  text << title << "\n   p  call just made            states    old    new  neither\n";
  for (std::size_t end = 0; end < points.size(); ++end) {
    const Tally& tally = points[end];
    text << std::setw(4) << end << "  " << std::left << std::setw(22)
         << (end == 0 ? "-" : operations[end - 1].call) << std::right << std::setw(8)
         << tally.states << std::setw(7) << tally.old_content << std::setw(7) << tally.new_content
         << std::setw(9) << tally.neither << "\n";
  }
  return text.str();
}

// --- The rewrite ---

enum class Layout : std::uint8_t { plain, through_link, second_hard_link };

void put(const fs::path& path, const std::string& content) {
  fs::create_directories(path.parent_path());
  std::ofstream(path, std::ios::binary) << content;
}

void lay_out(const fs::path& drive, Layout layout, const std::string& old_content) {
  put(drive / "sp/run/name.dat", "Piet\r\n");
  const fs::path file =
      drive / (layout == Layout::through_link ? "store/greeting.sp" : "sp/cfg/greeting.sp");
  put(file, old_content);
  fs::permissions(file, fs::perms(0640));
  if (layout == Layout::through_link) {
    fs::create_directories(drive / "sp/cfg");
    fs::create_symlink("../../store/greeting.sp", drive / "sp/cfg/greeting.sp");
  }
  if (layout == Layout::second_hard_link) fs::create_hard_link(file, drive / "sp/cfg/other.sp");
}

std::string old_greeting() {
  std::string text;
  while (text.size() < 1700) text += "@Goedemorgen, welkom bij de oude groet\r\n";
  return text;
}

// Five pieces of a few hundred bytes, as a channel writes them.
std::vector<std::string> new_greeting() {
  std::vector<std::string> pieces;
  for (char letter = 'a'; letter < 'f'; ++letter) {
    pieces.push_back(std::string(298, letter) + "\r\n");
  }
  return pieces;
}

std::string joined(const std::vector<std::string>& pieces) {
  std::string text;
  for (const std::string& piece : pieces) text += piece;
  return text;
}

void rewrite_as_a_channel(PosixHost& host, const std::vector<std::string>& pieces) {
  const Outcome<FileHandle> opened = host.open_write(R"(C:\SP\CFG\GREETING.SP)");
  ASSERT_TRUE(opened.ok()) << failure_name(opened.failure);
  EXPECT_EQ(host.cut(opened.value), Failure::none);
  for (const std::string& piece : pieces) {
    EXPECT_EQ(host.write(opened.value, piece).value, piece.size());
  }
  EXPECT_EQ(host.close(opened.value), Failure::none);
}

// The span a file written in place has neither content: from the first
// change of its content up to, not with, its flush.
void find_window(Rule& rule, const std::vector<Operation>& operations) {
  std::size_t cut = 0;
  while (cut < operations.size() &&
         !(changes_disk(operations[cut]) && operations[cut].inode == rule.file.inode)) {
    ++cut;
  }
  for (std::size_t i = cut + 1; i < operations.size(); ++i) {
    if (operations[i].effect == Effect::flush_file && operations[i].inode == rule.file.inode) {
      rule.window_begin = cut + 1;
      rule.window_end = i;
      return;
    }
  }
}

// The recording misses nothing the run changed: replayed in full on the
// disk as it was, it gives the disk as the run left it.
void expect_replay_is_the_disk(const Disk& base, const std::vector<Operation>& operations,
                               const fs::path& drive) {
  Disk replayed = base;
  for (const Operation& operation : operations) apply(replayed, operation);
  const Disk after = snapshot(drive);
  EXPECT_EQ(replayed.entries, after.entries) << "a change to the disk went unrecorded";
  for (const auto& [entry, number] : after.entries) {
    const auto inode = replayed.inodes.find(number);
    EXPECT_TRUE(inode != replayed.inodes.end() && inode->second == after.inodes.at(number))
        << entry.second << ": a change to it went unrecorded";
  }
}

struct Exploration {
  std::vector<Operation> operations{};
  std::vector<Tally> points{};
  std::vector<std::string> faults{};  // the first few states that break the rule
  std::string table{};
};

// Lays out `drive`, rewrites its greeting file as recorded, through the
// calls that `change` makes of the recording ones, and explores every point
// of the recording.
Exploration explore(const fs::path& drive, Layout layout,
                    const std::function<void(PosixCalls&)>& change, const std::string& title) {
  const std::string old_content = old_greeting();
  const std::vector<std::string> pieces = new_greeting();
  lay_out(drive, layout, old_content);
  setenv("TARVOLT_DRIVE_C", drive.c_str(), 1);
  Rule rule{.before = snapshot(drive),
            .path = "sp/cfg/greeting.sp",
            .old_content = old_content,
            .new_content = joined(pieces)};
  const std::optional<Found> file = resolve(rule.before, rule.path);
  EXPECT_TRUE(file.has_value()) << title;
  if (!file) return {};
  rule.file = *file;
  rule.links = links_to(rule.before, file->inode);
  rule.mode = rule.before.inodes.at(file->inode).mode;

  PosixCalls calls;
  const std::shared_ptr<Log> log = record(calls);
  if (change) change(calls);
  {
    PosixHost host(calls);
    rewrite_as_a_channel(host, pieces);
  }
  Exploration result{.operations = log->operations};
  if (layout == Layout::second_hard_link) find_window(rule, result.operations);
  Disk base = rule.before;
  for (const auto& [number, inode] : log->born) base.inodes.try_emplace(number, inode);
  expect_replay_is_the_disk(base, result.operations, drive);
  for (std::size_t end = 0; end <= result.operations.size(); ++end) {
    result.points.push_back(explore_point(rule, base, result.operations, end, result.faults));
  }
  result.table = table(title, result.operations, result.points);
  return result;
}

// A fresh directory for each drive, and no other drive.
class CrashStatesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string pattern = (fs::temp_directory_path() / "tarvolt-crash-XXXXXX").string();
    ASSERT_NE(mkdtemp(pattern.data()), nullptr);
    root_ = fs::canonical(pattern);
    for (char drive = 'A'; drive <= 'Z'; ++drive) {
      unsetenv((std::string("TARVOLT_DRIVE_") + drive).c_str());
    }
  }

  void TearDown() override {
    unsetenv("TARVOLT_DRIVE_C");
    std::error_code ignored;
    fs::remove_all(root_, ignored);
  }

  [[nodiscard]] fs::path drive(const std::string& name) const { return root_ / name; }

  fs::path root_;
};

TEST_F(CrashStatesTest, EveryPowerLossLeavesTheOldOrTheWholeNewGreeting) {
  struct Case {
    const char* title;
    Layout layout;
  };
  const Case cases[] = {
      {"replacement: sp/cfg/greeting.sp", Layout::plain},
      {"through a link: sp/cfg/greeting.sp -> ../../store/greeting.sp", Layout::through_link},
      {"in place: sp/cfg/greeting.sp with a second hard link", Layout::second_hard_link},
  };
  for (const Case& c : cases) {
    const Exploration run =
        explore(drive(std::to_string(static_cast<int>(c.layout))), c.layout, {}, c.title);
    std::cout << run.table;
    EXPECT_EQ(run.faults, std::vector<std::string>{}) << c.title;
    ASSERT_FALSE(run.points.empty()) << c.title;
    const Tally& last = run.points.back();
    EXPECT_EQ(last.new_content, last.states) << c.title << ": the new content, once closed";
    std::size_t neither = 0;
    for (const Tally& tally : run.points) neither += tally.neither;
    if (c.layout == Layout::second_hard_link) {
      EXPECT_GT(neither, 0U) << "a file written in place has neither content in between";
    }
  }
}

// The old file linked to a second name just before the exchange, as the
// commit once did to keep a way back.
void keep_old_under_second_name(PosixCalls& calls) {
  auto exchange = calls.renameat2;
  auto link = calls.linkat;
  calls.renameat2 = [exchange, link](int from_directory, const char* from, int to_directory,
                                     const char* to, unsigned flags) {
    if ((flags & RENAME_EXCHANGE) != 0) {
      link(to_directory, to, to_directory, ".greeting.sp.kept", 0);
    }
    return exchange(from_directory, from, to_directory, to, flags);
  };
}

// No new file can be made, so a file with one name is written in place.
void refuse_new_files(PosixCalls& calls) {
  auto openat = calls.openat;
  calls.openat = [openat](int directory, const char* path, int flags, mode_t mode) {
    if ((flags & O_TMPFILE) != O_TMPFILE && (flags & O_CREAT) == 0) {
      return openat(directory, path, flags, mode);
    }
    errno = EACCES;
    return -1;
  };
}

// The rule is no formality: a commit with a state that the rule forbids is
// found out.
TEST_F(CrashStatesTest, AStateWithTwoNamesOrNeitherContentIsFound) {
  struct Case {
    const char* title;
    std::function<void(PosixCalls&)> change;
    const char* fault;
  };
  const Case cases[] = {
      {"old content kept under a second name", keep_old_under_second_name, "2 links"},
      {"written in place", refuse_new_files, "neither content"},
  };
  for (const Case& c : cases) {
    const Exploration run = explore(drive(c.title), Layout::plain, c.change, c.title);
    const bool found = std::any_of(run.faults.begin(), run.faults.end(),
                                   [&](const std::string& f) { return f.starts_with(c.fault); });
    EXPECT_TRUE(found) << c.fault << " not found\n" << run.table;
  }
}

}  // namespace
}  // namespace tarvolt::platform
