/*
 * Gathers a channel's output into blocks: add_bytes fills the buffer and calls write_out when it
 * needs room, and both pass bytes to the host through write_bytes, which turns a failed or short
 * write into an error number.
 */
#include "channels/output_bytes.h"

#include <algorithm>

#include "errors/error_codes.h"
#include "reading/host_failures.h"

namespace tarvolt {

namespace {

ErrorCode write_bytes(platform::Host& host, LineWriter& writer, std::string_view bytes) {
  // With nothing pending, write_out may still cut the file, but makes no host write.
  if (bytes.empty()) return 0;
  const platform::Outcome<std::size_t> written = host.write(writer.file, bytes);
  if (!written.ok()) return file_error(FileStep::write, written.failure);
  if (written.value < bytes.size()) return error::disk_full;
  return 0;
}

}  // namespace

ErrorCode write_out(platform::Host& host, LineWriter& writer) {
  if (writer.cut_pending) {
    writer.cut_pending = false;
    const platform::Failure cut = host.cut(writer.file);
    if (cut != platform::Failure::none) return file_error(FileStep::write, cut);
  }
  const std::string_view pending(writer.buffer.data(), writer.pending);
  writer.pending = 0;
  return write_bytes(host, writer, pending);
}

ErrorCode add_bytes(platform::Host& host, LineWriter& writer, std::string_view bytes) {
  while (!bytes.empty()) {
    if (writer.pending == block_size) {
      if (const ErrorCode failed = write_out(host, writer)) return failed;
      // The buffer was emptied just above, so writing past it keeps the byte order. With 500
      // pending and 600 added, 12 fill the block and the other 588 go straight out.
      if (bytes.size() >= block_size) return write_bytes(host, writer, bytes);
    }
    const std::size_t room = block_size - writer.pending;
    const std::size_t taken = std::min(bytes.size(), room);
    std::copy_n(bytes.data(), taken, writer.buffer.data() + writer.pending);
    writer.pending = static_cast<std::uint16_t>(writer.pending + taken);
    bytes.remove_prefix(taken);
  }
  return 0;
}

}  // namespace tarvolt
