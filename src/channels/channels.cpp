#include "channels/channels.h"

#include <algorithm>
#include <new>
#include <utility>

#include "channels/block_items.h"
#include "channels/channel_record.h"
#include "channels/host_failures.h"
#include "channels/input_bytes.h"
#include "channels/output_bytes.h"
#include "channels/read_item.h"
#include "errors/error_codes.h"

namespace tarvolt {

namespace {

using platform::Failure;

bool in_range(int channel) {
  return channel >= 1 && channel <= highest_channel;
}

// Slash and backslash separate alike, so two paths that differ only in them
// name the same file.
bool same_file(const Text& left, const Text& right) {
  auto separator_blind = [](char a, char b) {
    auto is_separator = [](char byte) { return byte == '\\' || byte == '/'; };
    return a == b || (is_separator(a) && is_separator(b));
  };
  return std::ranges::equal(left, right, separator_blind);
}

}  // namespace

Channels::Channels(platform::Host& host, TextStore& temporaries)
    : host_(host), temporaries_(temporaries) {}

Channels::~Channels() {
  for (int channel = 1; channel <= highest_channel; ++channel) discard_channel(channel);
}

void Channels::reserve() {
  collected_.reserve(max_item_length);
  if (!window_) window_ = std::make_unique_for_overwrite<char[]>(read_window_size);
}

bool Channels::is_open(int channel) const {
  return find(channel) != nullptr;
}

ChannelRecord* Channels::find(int channel) const {
  if (!in_range(channel)) return nullptr;
  return table_[static_cast<std::size_t>(channel)].get();
}

Text Channels::check_opening(std::string_view path, int channel) {
  // A negative number counts as above 255, as it would in 16 unsigned bits.
  if (channel < 0 || channel > highest_channel) raise_error(error::bad_file_name_or_number);
  if (path.empty()) raise_error(error::bad_file_name_or_number);
  Text canonical = canonical_path(host_, path);
  if (channel == 0) raise_error(error::bad_file_name_or_number);
  if (is_open(channel)) raise_error(error::file_already_open);
  return canonical;
}

bool Channels::open_on(const Text& path, bool output_only) const {
  return std::ranges::any_of(table_, [&](const std::unique_ptr<ChannelRecord>& record) {
    return record && (!output_only || record->mode == ChannelMode::output) &&
           same_file(record->path, path);
  });
}

void Channels::make_record(int channel, ChannelMode mode, platform::FileHandle file, Text path) {
  std::unique_ptr<ChannelRecord> record;
  try {
    record = std::make_unique<ChannelRecord>();
  } catch (const std::bad_alloc&) {
    host_.discard(file);
    raise_error(error::out_of_memory);
  }
  record->number = static_cast<std::uint8_t>(channel);
  record->mode = mode;
  record->file = file;
  record->path = std::move(path);
  record->data_left = mode == ChannelMode::input;
  record->cut_pending = mode == ChannelMode::output;
  table_[static_cast<std::size_t>(channel)] = std::move(record);
}

void Channels::open_input(std::string_view path, int channel) {
  Text canonical = check_opening(path, channel);
  if (open_on(canonical, true)) raise_error(error::file_already_open);
  const platform::Outcome<platform::FileHandle> opened = host_.open_read(canonical);
  if (!opened.ok()) raise_error(file_error(FileStep::open_input, opened.failure));
  make_record(channel, ChannelMode::input, opened.value, std::move(canonical));
  if (window_ && !window_lent_ && host_.may_read_ahead(opened.value)) {
    ChannelRecord& record = *table_[static_cast<std::size_t>(channel)];
    record.block = window_.get();
    record.capacity = read_window_size;
    window_lent_ = true;
  }
}

void Channels::open_output(std::string_view path, int channel) {
  Text canonical = check_opening(path, channel);
  if (open_on(canonical, false)) raise_error(error::file_already_open);
  const platform::FileHandle file = open_for_output(canonical);
  make_record(channel, ChannelMode::output, file, std::move(canonical));
}

// The file is opened without cutting it; a missing one is created first.
platform::FileHandle Channels::open_for_output(const Text& path) {
  platform::Outcome<platform::FileHandle> opened = host_.open_write(path);
  if (opened.failure == Failure::not_found) {
    const Failure created = host_.create(path);
    if (created != Failure::none) raise_error(file_error(FileStep::create, created));
    opened = host_.open_write(path);
  }
  if (!opened.ok()) raise_error(file_error(FileStep::open_output, opened.failure));
  return opened.value;
}

ChannelRecord& Channels::record_for(int channel, ChannelMode mode, ErrorCode wrong_mode) {
  ChannelRecord* record = find(channel);
  if (record == nullptr) raise_error(error::bad_file_name_or_number);
  if (record->mode != mode) raise_error(wrong_mode);
  return *record;
}

TruthValue Channels::at_end(int channel) {
  ChannelRecord& record = record_for(channel, ChannelMode::input, error::bad_file_mode);
  if (!record.data_left) return truth_true;
  if (request_byte(host_, record) == end_of_file) return truth_true;
  give_back(record);
  return truth_false;
}

std::string_view Channels::read_item(int channel) {
  ChannelRecord& record = record_for(channel, ChannelMode::input, error::input_past_end);
  return next_item(host_, record, temporaries_, collected_);
}

void Channels::skip_dropped_items(int channel, char mark, TextStore& store, Text& slot) {
  ChannelRecord& record = record_for(channel, ChannelMode::input, error::input_past_end);
  tarvolt::skip_dropped_items(record, mark, temporaries_, collected_, store, slot);
}

void Channels::write_line(int channel, std::string_view text) {
  ChannelRecord& record = record_for(channel, ChannelMode::output, error::bad_file_mode);
  ErrorCode failed = add_bytes(host_, record, text);
  if (failed == 0) failed = add_bytes(host_, record, "\r\n");
  if (failed != 0) fail_output(record, failed);
}

// A full disk closes the channel; any other failed write leaves it open but
// spoilt, so that its close throws the output away instead of committing a
// file with a gap in it.
void Channels::fail_output(ChannelRecord& record, ErrorCode error) {
  if (error == error::disk_full) {
    discard_channel(record.number);
  } else {
    record.write_failed = true;
  }
  raise_error(error);
}

void Channels::close_channel(int channel) {
  if (!is_open(channel)) return;
  // Released before anything can fail, so that a failed close frees the channel.
  const std::unique_ptr<ChannelRecord> record = take_record(channel);
  if (record->write_failed) {
    host_.discard(record->file);
    return;
  }
  if (record->mode == ChannelMode::output) {
    if (const ErrorCode failed = write_out(host_, *record)) {
      host_.discard(record->file);
      raise_error(failed);
    }
  }
  const Failure closed = host_.close(record->file);
  if (closed != Failure::none) raise_error(file_error(FileStep::close, closed));
}

std::unique_ptr<ChannelRecord> Channels::take_record(int channel) {
  std::unique_ptr<ChannelRecord> record = std::move(table_[static_cast<std::size_t>(channel)]);
  if (record->block == window_.get()) window_lent_ = false;
  return record;
}

void Channels::close_all_channels() {
  for (int channel = 1; channel <= highest_channel; ++channel) close_channel(channel);
}

void Channels::discard_channel(int channel) {
  if (!is_open(channel)) return;
  const std::unique_ptr<ChannelRecord> record = take_record(channel);
  host_.discard(record->file);
}

}  // namespace tarvolt
