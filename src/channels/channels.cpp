#include "channels/channels.h"

#include <algorithm>
#include <new>
#include <optional>
#include <string>
#include <utility>

#include "channels/channel_record.h"
#include "channels/output_bytes.h"
#include "errors/error_codes.h"
#include "reading/host_failures.h"

namespace tarvolt {

namespace {

using platform::Failure;

// The new content is in place but the disk did not confirm it: the run goes
// on as one that completed, and the operator learns what to check and what
// was left beside the file.
void tell_unconfirmed(platform::Host& host, std::string_view path,
                      const platform::UnconfirmedCommit& unconfirmed) noexcept {
  try {
    const std::optional<std::string> words = host.failure_message();
    // As the cause line names a file: the host's name first, for editors.
    const std::optional<std::string> host_path = host.host_name(std::string(path));
    const std::string& beside = unconfirmed.beside;
    std::string line = "tarvolt: ";
    line += host_path ? *host_path : std::string(path);
    line += ": the new content is in place";
    if (!unconfirmed.laid) line += ", but the disk could not confirm it";
    if (host_path) line += " (" + std::string(path) + ")";
    if (unconfirmed.laid) {
      line += ", and what stood under the name is left beside it as " + beside;
    } else if (!beside.empty()) {
      line += "; what the file held before is left beside it as " + beside;
    }
    if (words) line += ": " + *words;
    line += "\n";
    host.write_error(line);
  } catch (const std::bad_alloc&) {
    // No memory to say so: the new content stands all the same.
  }
}

bool in_range(int channel) {
  return channel >= 1 && channel <= highest_channel;
}

// The threads beside the program's own that read a large file in parts:
// one for each processor, up to most_reading_threads; none with one
// processor, or where TARVOLT_THREADS is 1, to measure reading on one.
unsigned reading_threads(platform::Host& host) {
  if (host.environment("TARVOLT_THREADS") == "1") return 0;
  const unsigned processors = host.processor_count();
  return processors < 2 ? 0 : std::min(processors, most_reading_threads);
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
}

void Channels::read_ahead() {
  if (!window_) window_ = std::make_unique_for_overwrite<char[]>(read_window_size);
  threads_ = reading_threads(host_);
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
  Text canonical;
  try {
    canonical = canonical_path(host_, path);
  } catch (const RunError& raised) {
    // The path as given names the drive for the cause line.
    if (raised.code == error::device_unavailable)
      note(raised.code, raised.site, CauseStep::opening, path);
    throw;
  }
  if (channel == 0) raise_error(error::bad_file_name_or_number);
  if (is_open(channel)) raise_error(error::file_already_open);
  return canonical;
}

bool Channels::open_on(const Text& path, bool output_only) const {
  return std::ranges::any_of(table_, [&](const std::unique_ptr<ChannelRecord>& record) {
    return record && (!output_only || record->mode() == ChannelMode::output) &&
           same_file(record->path, path);
  });
}

template <class... Side>
void Channels::make_record(int channel, Text path, platform::FileHandle file, Side&&... side) {
  std::unique_ptr<ChannelRecord> record;
  try {
    record = std::make_unique<ChannelRecord>(static_cast<std::uint8_t>(channel), std::move(path),
                                             file, std::forward<Side>(side)...);
  } catch (const std::bad_alloc&) {
    host_.discard(file);
    raise_error(error::out_of_memory);
  }
  table_[static_cast<std::size_t>(channel)] = std::move(record);
}

void Channels::open_input(std::string_view path, int channel) {
  Text canonical = check_opening(path, channel);
  if (open_on(canonical, true)) raise_error(error::file_already_open);
  const platform::Outcome<platform::FileHandle> opened = host_.open_read(canonical);
  if (!opened.ok()) {
    raise_opening(FileStep::open_input, opened.failure, canonical);
  }
  std::unique_ptr<char[]> window;
  if (window_ && host_.may_read_ahead(opened.value)) window = std::move(window_);
  make_record(channel, std::move(canonical), opened.value, std::move(window), read_window_size,
              threads_);
}

void Channels::open_output(std::string_view path, int channel) {
  Text canonical = check_opening(path, channel);
  if (open_on(canonical, false)) raise_error(error::file_already_open);
  const platform::FileHandle file = open_for_output(canonical);
  make_record(channel, std::move(canonical), file);
}

// The file is opened without cutting it; a missing one is created first.
platform::FileHandle Channels::open_for_output(const Text& path) {
  platform::Outcome<platform::FileHandle> opened = host_.open_write(path);
  if (opened.failure == Failure::not_found) {
    const Failure created = host_.create(path);
    if (created != Failure::none) {
      raise_opening(FileStep::create, created, path);
    }
    opened = host_.open_write(path);
  }
  if (!opened.ok()) {
    raise_opening(FileStep::open_output, opened.failure, path);
  }
  return opened.value;
}

ChannelRecord& Channels::record_for(int channel, ChannelMode mode, ErrorCode wrong_mode) {
  ChannelRecord* record = find(channel);
  if (record == nullptr) raise_error(error::bad_file_name_or_number);
  if (record->mode() != mode) raise_error(wrong_mode);
  return *record;
}

TruthValue Channels::at_end(int channel) {
  ItemReader& reader = record_for(channel, ChannelMode::input, error::bad_file_mode).reader();
  return reader.at_end(host_) ? truth_true : truth_false;
}

std::string_view Channels::read_item(int channel) {
  ItemReader& reader = record_for(channel, ChannelMode::input, error::input_past_end).reader();
  return reader.read_item(host_, temporaries_, collected_);
}

SkippedItems Channels::skip_items(int channel, char mark, std::size_t shorter_than) {
  ItemReader& reader = record_for(channel, ChannelMode::input, error::input_past_end).reader();
  return reader.skip_items(host_, mark, shorter_than, temporaries_, collected_);
}

void Channels::write_line(int channel, std::string_view text) {
  ChannelRecord& record = record_for(channel, ChannelMode::output, error::bad_file_mode);
  ErrorCode failed = add_bytes(host_, record.writer(), text);
  if (failed == 0) failed = add_bytes(host_, record.writer(), "\r\n");
  if (failed != 0) fail_output(record, failed);
}

// A full disk closes the channel; any other failed write leaves it open but
// spoilt, so that its close throws the output away instead of committing a
// file with a gap in it.
void Channels::fail_output(ChannelRecord& record, ErrorCode error, CallSite site) {
  note(error, site, CauseStep::writing, record.path);
  if (error == error::disk_full) {
    discard_channel(record.number);
  } else {
    record.writer().write_failed = true;
  }
  raise_error(error, site);
}

void Channels::close_channel(int channel) {
  if (!is_open(channel)) return;
  // Released before anything can fail, so that a failed close frees the channel.
  const std::unique_ptr<ChannelRecord> record = take_record(channel);
  if (record->mode() == ChannelMode::output) {
    LineWriter& writer = record->writer();
    if (writer.write_failed) {
      host_.discard(writer.file);
      return;
    }
    if (const ErrorCode failed = write_out(host_, writer)) {
      const CallSite site = CallSite::here();
      note(failed, site, CauseStep::writing, record->path);
      host_.discard(writer.file);
      raise_error(failed, site);
    }
  }
  const Failure closed = host_.close(record->file());
  if (closed != Failure::none) {
    raise_noted(file_error(FileStep::close, closed), CauseStep::closing, record->path);
  }
  if (const std::optional<platform::UnconfirmedCommit> unconfirmed = host_.unconfirmed_commit()) {
    tell_unconfirmed(host_, record->path, *unconfirmed);
  }
}

std::unique_ptr<ChannelRecord> Channels::take_record(int channel) {
  std::unique_ptr<ChannelRecord> record = std::move(table_[static_cast<std::size_t>(channel)]);
  if (record->mode() == ChannelMode::input) {
    record->reader().stop_parts();
    if (std::unique_ptr<char[]> window = record->reader().take_window())
      window_ = std::move(window);
  }
  return record;
}

void Channels::note(ErrorCode error, CallSite site, CauseStep step, std::string_view path,
                    bool host_failed) {
  failure_.code = error;
  failure_.site = site;
  failure_.step = step;
  failure_.detail = CauseDetail::none;
  failure_.set_path(path);
  failure_.bytes_taken = 0;
  failure_.may_read_again = false;
  failure_.host_words.clear();
  if (!host_failed) return;
  if (std::optional<std::string> words = host_.failure_message()) {
    failure_.host_words = std::move(*words);
  }
}

void Channels::raise_noted(ErrorCode error, CauseStep step, std::string_view path,
                           CauseDetail detail, CallSite site) {
  note(error, site, step, path);
  failure_.detail = detail;
  raise_error(error, site);
}

void Channels::raise_opening(FileStep step, Failure failure, std::string_view path, CallSite site) {
  raise_noted(file_error(step, failure), CauseStep::opening, path, cause_detail(step, failure),
              site);
}

namespace {

// The errors that the reader raises of its own, on bytes it has read well:
// no host call failed, so the host has no words for them.
bool raised_by_the_rules(ErrorCode error) {
  return error == error::input_past_end || error == error::illegal_function_call ||
         error == error::out_of_string_space || error == error::string_formula_too_complex;
}

}  // namespace

// Nothing has called the host since the error came, so a failed read still
// has the system's words; a read that went well, before one of the reader's
// own errors or the run's, has none.
void Channels::note_reading(const ChannelRecord& record, const RunError& raised) {
  note(raised.code, raised.site, CauseStep::reading, record.path,
       !raised_by_the_rules(raised.code));
  const auto& reader = std::get<ItemReader>(record.side);
  failure_.bytes_taken = reader.file_position();
  failure_.may_read_again = host_.may_read_ahead(reader.file());
}

void Channels::note_failure(int channel, const RunError& raised) {
  if (failure_.belongs_to(raised)) return;
  const ChannelRecord* record = find(channel);
  if (record != nullptr && record->mode() == ChannelMode::input) {
    note_reading(*record, raised);
  } else {
    failure_ = FailureRecord{};
    failure_.code = raised.code;
    failure_.site = raised.site;
  }
}

void Channels::close_all_channels() {
  for (int channel = 1; channel <= highest_channel; ++channel) close_channel(channel);
}

void Channels::discard_channel(int channel) {
  if (!is_open(channel)) return;
  const std::unique_ptr<ChannelRecord> record = take_record(channel);
  host_.discard(record->file());
}

}  // namespace tarvolt
