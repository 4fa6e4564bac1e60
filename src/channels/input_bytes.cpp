/*
 * Serves the byte requests that the inline path passes on, refilling the record's block from the
 * host and settling where the data ends, and offers the buffered bytes ahead of a stop byte as one
 * run.
 */
#include "channels/input_bytes.h"

#include <algorithm>

#include "channels/host_failures.h"

namespace tarvolt {

namespace {

constexpr char end_of_file_byte = 0x1A;

// Gives false at the end of the file.
bool read_block(platform::Host& host, ChannelRecord& record) {
  const platform::Outcome<std::size_t> read = host.read(record.file, record.block, record.capacity);
  if (!read.ok()) raise_error(file_error(FileStep::read, read.failure));
  // Keeps the fill within the block, whatever count the host reports.
  record.fill = std::min(read.value, record.capacity);
  record.position = 0;
  return record.fill > 0;
}

}  // namespace

int request_byte_slowly(platform::Host& host, ChannelRecord& record) {
  if (!record.data_left) return end_of_file;
  if (record.position == record.fill && !read_block(host, record)) {
    record.data_left = false;
    return end_of_file;
  }
  const char byte = record.block[record.position++];
  if (byte == end_of_file_byte) {
    // The position stays on the 0x1A, and the cleared flag makes later requests and runs come up
    // empty.
    give_back(record);
    record.data_left = false;
    return end_of_file;
  }
  return static_cast<unsigned char>(byte);
}

std::string_view buffered_run(const ChannelRecord& record, StopSet set) {
  if (!record.data_left) return {};
  const std::size_t stop = find_stop(record.block, record.position, record.fill, set);
  return {record.block + record.position, stop - record.position};
}

}  // namespace tarvolt
