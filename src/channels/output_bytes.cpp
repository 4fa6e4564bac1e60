#include "channels/output_bytes.h"

#include <algorithm>

#include "channels/host_failures.h"
#include "errors/error_codes.h"

namespace tarvolt {

namespace {

ErrorCode write_bytes(platform::Host& host, ChannelRecord& record, std::string_view bytes) {
  if (bytes.empty()) return 0;
  const platform::Outcome<std::size_t> written = host.write(record.file, bytes);
  if (!written.ok()) return file_error(FileStep::write, written.failure);
  if (written.value < bytes.size()) return error::disk_full;
  return 0;
}

}  // namespace

ErrorCode write_out(platform::Host& host, ChannelRecord& record) {
  if (record.cut_pending) {
    record.cut_pending = false;
    const platform::Failure cut = host.cut(record.file);
    if (cut != platform::Failure::none) return file_error(FileStep::write, cut);
  }
  const std::string_view pending(record.buffer.data(), record.pending);
  record.pending = 0;
  return write_bytes(host, record, pending);
}

ErrorCode add_bytes(platform::Host& host, ChannelRecord& record, std::string_view bytes) {
  while (!bytes.empty()) {
    if (record.pending == block_size) {
      if (const ErrorCode failed = write_out(host, record)) return failed;
      if (bytes.size() >= block_size) return write_bytes(host, record, bytes);
    }
    const std::size_t room = block_size - record.pending;
    const std::size_t taken = std::min(bytes.size(), room);
    std::copy_n(bytes.data(), taken, record.buffer.data() + record.pending);
    record.pending = static_cast<std::uint16_t>(record.pending + taken);
    bytes.remove_prefix(taken);
  }
  return 0;
}

}  // namespace tarvolt
