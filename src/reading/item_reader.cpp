#include "reading/item_reader.h"

#include <algorithm>
#include <new>
#include <optional>

#include "errors/error_codes.h"
#include "reading/block_scanner.h"
#include "reading/host_failures.h"

namespace tarvolt {

using namespace item_bytes;

ItemReader::ItemReader(platform::FileHandle file, std::unique_ptr<char[]> window,
                       std::size_t window_size, unsigned threads)
    : file_(file),
      window_(std::move(window)),
      capacity_(window_ ? window_size : block_size),
      threads_(window_ ? threads : 0) {}

// Gives false at the end of the file.
bool ItemReader::read_block(platform::Host& host) {
  const std::uint64_t at = file_offset_ + fill_;
  const platform::Outcome<std::size_t> read = positioned_
                                                  ? host.read_at(file_, at, bytes(), capacity_)
                                                  : host.read(file_, bytes(), capacity_);
  if (!read.ok()) raise_error(file_error(FileStep::read, read.failure));
  file_offset_ = at;
  fill_ = std::min(read.value, capacity_);
  position_ = 0;
  return fill_ > 0;
}

bool ItemReader::move_to(platform::Host& host, std::uint64_t offset, std::uint64_t reach) {
  if (offset - file_offset_ <= fill_) {
    // The reader's own bytes: what follows them it reads as ever.
    position_ = static_cast<std::size_t>(offset - file_offset_);
    return true;
  }
  // Only the last item of a run is wanted there at once, and a few after it;
  // the next read brings a whole window.
  constexpr auto a_few_items = std::size_t{8} * block_size;
  const std::size_t size = std::min(capacity_, a_few_items);
  const platform::Outcome<std::size_t> read = host.read_at(file_, offset, bytes(), size);
  if (!read.ok()) raise_error(file_error(FileStep::read, read.failure));
  file_offset_ = offset;
  fill_ = std::min(read.value, size);
  position_ = 0;
  return read.value >= size || offset + fill_ >= reach;
}

// A file cut after a part read it no longer holds the run's items: the
// reader goes back to where it stood, reads on without the parts, and finds
// the file's new end as one thread would.
bool ItemReader::take_run(platform::Host& host, const ScannedRun& run) {
  const std::uint64_t here = file_position();
  if (move_to(host, run.last_start, run.reached)) return true;
  parts_.reset();
  move_to(host, here, here);
  return false;
}

int ItemReader::request_byte_slowly(platform::Host& host) {
  if (!data_left_) return end_of_file;
  if (position_ == fill_ && !read_block(host)) {
    data_left_ = false;
    return end_of_file;
  }
  const char byte = bytes()[position_];
  if (byte == end_of_file_byte) {
    data_left_ = false;
    return end_of_file;
  }
  ++position_;
  return static_cast<unsigned char>(byte);
}

std::string_view ItemReader::buffered_run(StopSet set) {
  if (!data_left_) return {};
  const std::size_t stop = find_stop(bytes(), position_, fill_, set);
  return {bytes() + position_, stop - position_};
}

bool ItemReader::at_end(platform::Host& host) {
  if (!data_left_) return true;
  if (request_byte(host) == end_of_file) return true;
  --position_;
  return false;
}

// The rules of reading an item, byte by byte: the only way that reads any
// item whole, and the one the block scan must agree with. The bytes collected
// are counted where they stand in the buffer for as long as they stand
// together there; they are copied to the room once a dropped byte comes
// between them or the buffer is to be read again.
class ItemReader::Collector {
 public:
  Collector(ItemReader& reader, platform::Host& host, TextStore& temporaries, Text& room)
      : reader_(reader), host_(host), account_(temporaries, room), room_(room) {}

  std::string_view item() {
    const int first = skip_blanks();
    if (first == end_of_file) raise_error(error::input_past_end);
    if (first == quote) {
      collect_quoted();
    } else {
      collect_plain(first);
    }
    return clean_item(in_buffer_.empty() ? std::string_view(room_) : in_buffer_);
  }

 private:
  int next() {
    if (reader_.position_ == reader_.fill_) move_to_room();
    return reader_.request_byte(host_);
  }
  void give_back() { --reader_.position_; }

  int skip_blanks() {
    int byte = next();
    while (byte == blank) byte = next();
    return byte;
  }

  // Collects the byte last requested.
  void collect() {
    if (account_.size() == max_item_length) raise_error(error::illegal_function_call);
    add(1);
  }

  // Collects the buffered bytes up to the next stop at once, or as many of
  // them as the item may still take. What would pass a limit is left to be
  // collected a byte at a time, so the error comes at the very byte it would
  // have come at anyway.
  void collect_run(StopSet stops) {
    const std::size_t run =
        std::min(reader_.buffered_run(stops).size(), max_item_length - account_.size());
    if (run == 0 || !account_.can_append(run)) return;
    reader_.position_ += run;
    add(run);
  }

  // The `count` bytes before the reader's position join the item.
  void add(std::size_t count) {
    account_.count(count);
    const char* at = reader_.bytes() + reader_.position_ - count;
    if (!in_buffer_.empty() && at == in_buffer_.data() + in_buffer_.size()) {
      in_buffer_ = {in_buffer_.data(), in_buffer_.size() + count};
    } else if (in_buffer_.empty() && room_.empty()) {
      in_buffer_ = {at, count};
    } else {
      move_to_room();
      append_text(room_, {at, count});
    }
  }

  void move_to_room() {
    if (in_buffer_.empty()) return;
    append_text(room_, in_buffer_);
    in_buffer_ = {};
  }

  // An LF right behind a CR belongs to the same line end.
  void consume_line_feed() {
    const int byte = next();
    if (byte != line_feed && byte != end_of_file) give_back();
  }

  // The opening quote is collected too: cleaning finds the item by it.
  void collect_quoted() {
    collect();
    for (int byte = next(); byte != quote; byte = next()) {
      if (byte == end_of_file) return;
      if (byte != nul) collect();
      collect_run(StopSet::quoted);
    }
    const int after = skip_blanks();
    if (after == carriage_return) {
      consume_line_feed();
    } else if (after != comma && after != end_of_file) {
      give_back();  // it begins the next item
    }
  }

  // LFs never end a plain item, and a CR directly after them is dropped with
  // them, so LF line ends and LF CR pairs join lines.
  void collect_plain(int first) {
    bool after_line_feed = false;
    for (int byte = first;; byte = next()) {
      if (byte == end_of_file || byte == comma) return;
      if (byte == carriage_return && !after_line_feed) {
        consume_line_feed();
        return;
      }
      if (byte != line_feed && byte != carriage_return && byte != nul) {
        collect();
        collect_run(StopSet::plain);  // none of its bytes is an LF
      }
      after_line_feed = byte == line_feed;
    }
  }

  ItemReader& reader_;
  platform::Host& host_;
  TemporaryText account_;
  Text& room_;
  std::string_view in_buffer_;  // the bytes collected, while they stand together in the buffer
};

std::string_view ItemReader::read_item(platform::Host& host, TextStore& temporaries, Text& room) {
  return Collector(*this, host, temporaries, room).item();
}

void ItemReader::read_in_parts(platform::Host& host, char mark,
                               std::span<const std::uint64_t> edges, std::size_t window_size,
                               unsigned threads) {
  parts_planned_ = true;
  try {
    parts_ = std::make_unique<PartReading>(host, file_, mark, edges, window_size, threads);
  } catch (const std::bad_alloc&) {
    return;
  }
  if (!parts_->start()) {
    parts_.reset();
    return;
  }
  positioned_ = true;
}

// Only where threads pay: a large file, more than one processor, and bytes
// that the block scan passes for the most part, as the first window shows;
// where it stops on nearly every line, the threads would only take the
// processors' time from the exact reader.
void ItemReader::plan_parts(platform::Host& host, char mark) {
  parts_planned_ = true;
  if (threads_ == 0) return;
  const std::uint64_t from = file_position();
  const std::uint64_t size = host.size_at_opening(file_);
  if (size <= from || size - from < parallel_size) return;
  if (bytes_passed_in_runs(bytes(), position_, fill_, mark) * 2 < fill_ - position_) return;
  const std::uint64_t count = std::min<std::uint64_t>(most_parts, (size - from) / part_size);
  std::array<std::uint64_t, most_parts + 1> edges{};
  for (std::uint64_t i = 0; i <= count; ++i) edges[i] = from + (size - from) / count * i;
  edges[count] = size;
  read_in_parts(host, mark, std::span(edges.data(), count + 1), capacity_, threads_);
}

SkippedItems ItemReader::skip_items(platform::Host& host, char mark, std::size_t shorter_than,
                                    TextStore& temporaries, Text& room) {
  // Collecting any of the items passed could not fail: none is longer than its span.
  if (!data_left_ || shorter_than <= longest_scanned_span ||
      !temporaries.could_hold_temporary(longest_scanned_span)) {
    return {};
  }
  if (!parts_planned_) plan_parts(host, mark);
  std::size_t fill = fill_;
  if (parts_ && parts_->mark() == mark) {
    std::uint64_t next = 0;
    const std::optional<ScannedRun> run = parts_->run_at(file_position(), next);
    if (run && take_run(host, *run)) {
      return {static_cast<std::size_t>(run->count), read_item(host, temporaries, room)};
    }
    // Not past the next run: the reader may yet stand at its start.
    if (parts_ && next - file_offset_ < fill_) fill = static_cast<std::size_t>(next - file_offset_);
    if (!parts_) fill = fill_;  // the run was not taken, and the buffer read anew
  }
  const BlockScan scan = scan_blocks(bytes(), position_, fill, mark);
  if (scan.count == 0) return {};
  // The last one, as the rules give it; it ends inside the buffer.
  position_ = scan.last_start;
  return {scan.count, read_item(host, temporaries, room)};
}

}  // namespace tarvolt
