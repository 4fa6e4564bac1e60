/*
 * Keeps drives, directories and files in maps, under path keys that key_of() brings to one
 * spelling. Opening makes an OpenFile under a new handle number; reads look at the committed
 * content in files_, while writes change the handle's own replacement until close() puts it in
 * files_. locate() decides for opening, creating and checking alike whether a path can be used.
 */
#include "platform/testing/memory_host.h"

#include <algorithm>

namespace tarvolt::platform {

namespace {

// The one spelling of a path under which it is kept.
std::string key_of(const std::string& path) {
  std::string key = path;
  // Only the ASCII letters change, so other bytes of a name must match exactly. "c:/sp/a.txt"
  // becomes "C:\SP\A.TXT".
  for (char& byte : key) {
    if (byte == '/') byte = '\\';
    if (byte >= 'a' && byte <= 'z') byte = static_cast<char>(byte - 'a' + 'A');
  }
  return key;
}

// "C:\SP\CFG" for "C:\SP\CFG\GREETING.SP"; "C:" stands for the root.
std::string parent_of(const std::string& key) {
  // A key without a backslash has no parent and gives "", which is neither a root nor a kept
  // directory.
  const std::size_t last = key.rfind('\\');
  return last == std::string::npos ? std::string() : key.substr(0, last);
}

bool is_root(const std::string& key) {
  return key.size() == 2 && key[1] == ':';
}

}  // namespace

MemoryHost::MemoryHost() {
  set_drive('C');
}

// Give the letter in upper case: directory_exists() looks a root up by the upper-cased letter of
// the key.
void MemoryHost::set_drive(char drive, std::optional<std::string> directory) {
  drives_[drive] = std::move(directory);
}

void MemoryHost::remove_drive(char drive) {
  drives_.erase(drive);
}

void MemoryHost::add_directory(const std::string& path) {
  // Walks upwards, so "C:\SP\CFG" adds itself and "C:\SP". It stops at the root, which exists
  // through drives_ and not through directories_, or at "" for a path without a drive.
  for (std::string key = key_of(path); !is_root(key) && !key.empty(); key = parent_of(key)) {
    directories_.insert(key);
  }
}

void MemoryHost::add_file(const std::string& path, const std::string& bytes) {
  const std::string key = key_of(path);
  add_directory(parent_of(key));
  files_[key] = bytes;
}

std::optional<std::string> MemoryHost::file(const std::string& path) const {
  const auto found = files_.find(key_of(path));
  if (found == files_.end()) return std::nullopt;
  return found->second;
}

bool MemoryHost::drive_present(char drive) {
  return drives_.contains(drive);
}

std::optional<std::string> MemoryHost::current_directory(char drive) {
  const auto found = drives_.find(drive);
  if (found == drives_.end()) return std::nullopt;
  return found->second;
}

bool MemoryHost::directory_exists(const std::string& key) const {
  if (is_root(key)) return drives_.contains(key[0]);
  return directories_.contains(key);
}

// The order decides the answer: a directory is refused before the file lookup could call it not
// found, and a missing parent is told apart from a missing file.
Failure MemoryHost::locate(const std::string& key) const {
  if (directory_exists(key)) return Failure::access_denied;
  if (!directory_exists(parent_of(key))) return Failure::path_not_found;
  if (!files_.contains(key)) return Failure::not_found;
  return Failure::none;
}

Outcome<FileHandle> MemoryHost::open(const std::string& path, bool writing) {
  const std::string key = key_of(path);
  if (const Failure failure = locate(key); failure != Failure::none) return {{}, failure};
  // A replacement starts as a copy of the old content, so what is neither overwritten nor cut
  // survives the close. Since locate() has found the file, files_[key] adds no entry here.
  OpenFile opened{key, writing, 0, writing ? files_[key] : std::string(),
                  writing ? 0 : files_[key].size()};
  const int handle = next_handle_++;
  open_files_.emplace(handle, std::move(opened));
  return {FileHandle{handle}, Failure::none};
}

Outcome<FileHandle> MemoryHost::open_read(const std::string& path) {
  return open(path, false);
}

Outcome<FileHandle> MemoryHost::open_write(const std::string& path) {
  return open(path, true);
}

Failure MemoryHost::create(const std::string& path) {
  const std::string key = key_of(path);
  const Failure failure = locate(key);
  // An existing file keeps its content and counts as success; only a missing one is made, empty.
  if (failure == Failure::not_found) files_[key] = std::string();
  return failure == Failure::not_found ? Failure::none : failure;
}

Failure MemoryHost::check_write(const std::string& path) {
  return locate(key_of(path));
}

// The pointer stays good until this handle is closed or discarded, as opening other files does not
// move map elements.
MemoryHost::OpenFile* MemoryHost::find(FileHandle file) {
  const auto found = open_files_.find(file.id);
  return found == open_files_.end() ? nullptr : &found->second;
}

Outcome<std::size_t> MemoryHost::read(FileHandle file, char* buffer, std::size_t size) {
  OpenFile* opened = find(file);
  if (opened == nullptr) return {0, Failure::other};
  if (opened->writing) return {0, Failure::access_denied};
  const std::string& content = files_.at(opened->path);  // files are never removed
  // Another channel may have committed a shorter file meanwhile.
  const std::size_t start = std::min(opened->position, content.size());
  // At the end of the file this is 0, which read() returns without a failure. If the position was
  // 10 and the file now holds 4 bytes, start is 4 and nothing is taken.
  const std::size_t taken = std::min(size, content.size() - start);
  std::copy_n(content.data() + start, taken, buffer);
  opened->position = start + taken;
  return {taken, Failure::none};
}

std::uint64_t MemoryHost::size_at_opening(FileHandle file) {
  const OpenFile* opened = find(file);
  // 0 stands for an unknown handle, a file being written and read-ahead switched off, as well as
  // for an empty file.
  return opened == nullptr || opened->writing || !files_read_ahead ? 0 : opened->size;
}

void MemoryHost::forget_cached(FileHandle /*file*/, std::uint64_t offset, std::uint64_t size) {
  forgotten.push_back({offset, size});
}

Outcome<std::size_t> MemoryHost::read_at(FileHandle file, std::uint64_t offset, char* buffer,
                                         std::size_t size) {
  for (const Range& range : forgotten) {
    // Ranges exclude their end: after forgetting 100 bytes at 0, a read at 100 does not count, but
    // one of 20 bytes at 90 does. A read that touches two kept ranges counts twice.
    if (offset < range.offset + range.size && range.offset < offset + size) ++reads_of_forgotten;
  }
  const OpenFile* opened = find(file);
  if (opened == nullptr) return {0, Failure::other};
  if (opened->writing) return {0, Failure::access_denied};
  const std::string& content = files_.at(opened->path);
  // An offset past the end is brought back to it, so such a read takes 0 bytes without a failure.
  // The handle's position is neither used nor moved.
  const std::size_t start = std::min<std::uint64_t>(offset, content.size());
  const std::size_t taken = std::min(size, content.size() - start);
  std::copy_n(content.data() + start, taken, buffer);
  return {taken, Failure::none};
}

bool MemoryHost::start_thread(std::function<void()> work) {
  // A refusal neither counts nor runs the work, so the caller still has it to do.
  if (!threads_start) return false;
  ++threads_started;
  work();
  return true;
}

// Overwrites from the current position, as a file opened without cutting is.
Outcome<std::size_t> MemoryHost::write(FileHandle file, std::string_view bytes) {
  OpenFile* opened = find(file);
  if (opened == nullptr) return {0, Failure::other};
  if (!opened->writing) return {0, Failure::access_denied};
  std::string& content = opened->replacement;
  // Grows only when the write passes the end: 2 bytes at the start of "abcdef" change "ab" and
  // leave "cdef". The position never lies beyond the content, so no gap arises.
  if (content.size() < opened->position + bytes.size()) {
    content.resize(opened->position + bytes.size());
  }
  std::copy(bytes.begin(), bytes.end(),
            content.begin() + static_cast<std::ptrdiff_t>(opened->position));
  opened->position += bytes.size();
  return {bytes.size(), Failure::none};
}

Failure MemoryHost::cut(FileHandle file) {
  OpenFile* opened = find(file);
  if (opened == nullptr) return Failure::other;
  if (!opened->writing) return Failure::access_denied;
  // Drops what follows the current position: everything before the first write, or the old tail
  // after the last one.
  opened->replacement.resize(opened->position);
  return Failure::none;
}

Failure MemoryHost::close(FileHandle file) {
  OpenFile* opened = find(file);
  if (opened == nullptr) return Failure::other;
  // Until here other handles read the old content. If two handles wrote the same file, the one
  // closed last decides what it holds.
  if (opened->writing) files_[opened->path] = std::move(opened->replacement);
  open_files_.erase(file.id);
  return Failure::none;
}

void MemoryHost::discard(FileHandle file) {
  // The replacement goes with the entry, so files_ stays as it was; an unknown handle is ignored.
  open_files_.erase(file.id);
}

// The prefix stands for the drive letter and its colon, as a drive's root does.
std::optional<std::string> MemoryHost::host_name(const std::string& path) {
  // The length check also keeps substr(2) from throwing on a path shorter than a drive and colon.
  // The rest keeps its slashes and case, as key_of() is not applied.
  if (!host_name_prefix || path.size() < 2) return std::nullopt;
  return *host_name_prefix + path.substr(2);
}

bool MemoryHost::is_terminal(StandardHandle handle) {
  return handle == StandardHandle::input ? input_is_terminal : output_is_terminal;
}

std::optional<std::string_view> MemoryHost::environment(const char* name) {
  const auto found = environment_variables.find(name);
  if (found == environment_variables.end()) return std::nullopt;
  // The view points into environment_variables, so it holds only while that entry is unchanged.
  return found->second;
}

void MemoryHost::exit_process(int return_code) {
  // Code under test that catches every exception would also catch this one and run on.
  throw ProcessExit{return_code};
}

}  // namespace tarvolt::platform
