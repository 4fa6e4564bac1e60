#include "platform/dry_run_host.h"

#include <algorithm>
#include <new>

namespace tarvolt::platform {

std::optional<std::size_t> DryRunHost::slot_of(FileHandle file) const {
  const int slot = first_id - file.id;
  if (slot < 0 || slot >= static_cast<int>(open_.size())) return std::nullopt;
  if (!open_[static_cast<std::size_t>(slot)]) return std::nullopt;
  return static_cast<std::size_t>(slot);
}

// A section of its own after the report: the bytes up to the end marker
// are the file's new content. Markers no diff or patch tool reads as its own.
void DryRunHost::show_heading(const std::string& path) {
  inner().write_output(start_marker);
  inner().write_output(path);
  inner().write_output(start_marker_end);
}

Outcome<FileHandle> DryRunHost::open_write(const std::string& path) {
  const Failure failure = path == created_ ? Failure::none : inner().check_write(path);
  if (failure != Failure::none) return {{}, failure};
  const auto slot = static_cast<std::size_t>(std::ranges::find(open_, false) - open_.begin());
  if (slot == open_.size()) return {{}, Failure::too_many_files};
  open_[slot] = true;
  if (show_ == Show::yes) show_heading(path);
  return {FileHandle{first_id - static_cast<int>(slot)}};
}

// Where the real host would make the file, the run is told it did, and a
// later opening finds it; whatever the host would refuse is then refused
// by that opening, as it would be after a real create. Only a missing
// directory is told at once, as the real create tells it.
Failure DryRunHost::create(const std::string& path) {
  const Failure failure = inner().check_write(path);
  if (failure == Failure::path_not_found || failure == Failure::link_loop) return failure;
  if (failure != Failure::not_found) return Failure::none;  // there already: left alone
  try {
    created_ = path;
  } catch (const std::bad_alloc&) {
    return Failure::out_of_memory;
  }
  return Failure::none;
}

Outcome<std::size_t> DryRunHost::read(FileHandle file, char* buffer, std::size_t size) {
  if (slot_of(file)) return {0, Failure::access_denied};
  return inner().read(file, buffer, size);
}

bool DryRunHost::may_read_ahead(FileHandle file) {
  return !slot_of(file) && inner().may_read_ahead(file);
}

Outcome<std::size_t> DryRunHost::write(FileHandle file, std::string_view bytes) {
  if (!slot_of(file)) return {0, Failure::other};
  if (show_ == Show::yes) inner().write_output(bytes);
  bytes_written_ += bytes.size();
  return {bytes.size()};
}

Failure DryRunHost::cut(FileHandle file) {
  return slot_of(file) ? Failure::none : Failure::other;
}

Failure DryRunHost::close(FileHandle file) {
  const std::optional<std::size_t> slot = slot_of(file);
  if (!slot) return inner().close(file);
  open_[*slot] = false;
  if (show_ == Show::yes) inner().write_output(end_marker);
  return Failure::none;
}

void DryRunHost::discard(FileHandle file) {
  const std::optional<std::size_t> slot = slot_of(file);
  if (!slot) {
    inner().discard(file);
    return;
  }
  open_[*slot] = false;
  if (show_ == Show::yes) inner().write_output(given_up_marker);
}

void DryRunHost::exit_process(int return_code) {
  const bool unwritten = return_code == 0 && inner().output_failure().has_value();
  inner().exit_process(unwritten ? 1 : return_code);
}

}  // namespace tarvolt::platform
