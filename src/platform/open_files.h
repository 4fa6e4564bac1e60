#pragma once

#include <algorithm>
#include <cstddef>
#include <new>
#include <optional>
#include <vector>

#include "platform/host.h"

namespace tarvolt::platform {

// A host's open files, each behind the FileHandle whose id is its index.
// Room for a file is made before the host changes anything, so that adding
// it never needs memory and running out of it fails the call cleanly.
template <class File>
class OpenFiles {
 public:
  // Makes sure that add() has a free place; false when there is no memory
  // for one.
  bool make_room() {
    if (std::ranges::any_of(files_, [](const auto& file) { return !file; })) return true;
    try {
      files_.emplace_back();
    } catch (const std::bad_alloc&) {
      return false;
    }
    return true;
  }

  FileHandle add(File file) {
    std::size_t id = 0;
    while (files_[id]) ++id;  // make_room() has seen to a free one
    files_[id] = std::move(file);
    return FileHandle{static_cast<int>(id)};
  }

  File* get(FileHandle handle) {
    const auto id = static_cast<std::size_t>(handle.id);
    if (handle.id < 0 || id >= files_.size() || !files_[id]) return nullptr;
    return &*files_[id];
  }

  std::optional<File> release(FileHandle handle) {
    File* file = get(handle);
    if (file == nullptr) return std::nullopt;
    std::optional<File> released = std::move(*file);
    files_[static_cast<std::size_t>(handle.id)].reset();
    return released;
  }

  // Every file still open, for a host that drops them when it goes.
  template <class Drop>
  void drop_all(Drop drop) {
    for (std::optional<File>& file : files_) {
      if (file) drop(*file);
      file.reset();
    }
  }

 private:
  std::vector<std::optional<File>> files_;
};

}  // namespace tarvolt::platform
