#include "channels/input_bytes.h"

#include <algorithm>

#include "channels/host_failures.h"

namespace tarvolt {

namespace {

constexpr char end_of_file_byte = 0x1A;

// Gives false at the end of the file.
bool read_block(platform::Host& host, ChannelRecord& record) {
  const platform::Outcome<std::size_t> read =
      host.read(record.file, record.buffer.data(), record.buffer.size());
  if (!read.ok()) raise_error(file_error(FileStep::read, read.failure));
  record.fill = static_cast<std::uint16_t>(std::min(read.value, record.buffer.size()));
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
  const char byte = record.buffer[record.position++];
  if (byte == end_of_file_byte) {
    give_back(record);
    record.data_left = false;
    return end_of_file;
  }
  return static_cast<unsigned char>(byte);
}

std::string_view buffered_run(const ChannelRecord& record, const RunStops& stops) {
  if (!record.data_left) return {};
  const char* const start = record.buffer.data() + record.position;
  const char* const end = record.buffer.data() + record.fill;
  const char* stop = start;
  while (stop != end && !stops[static_cast<unsigned char>(*stop)]) ++stop;
  return {start, static_cast<std::size_t>(stop - start)};
}

void take_run(ChannelRecord& record, std::size_t count) {
  record.position = static_cast<std::uint16_t>(record.position + count);
}

}  // namespace tarvolt
