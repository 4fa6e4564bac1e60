#pragma once

#include <array>
#include <memory>

#include "channels/canonical_path.h"
#include "channels/failure_record.h"
#include "errors/raise_error.h"
#include "platform/host.h"
#include "reading/host_failures.h"
#include "reading/item_reader.h"
#include "texts/text.h"
#include "texts/text_store.h"

namespace tarvolt {

// How much of a file that may be read ahead one host read brings in.
inline constexpr std::size_t read_window_size = std::size_t{64} * 1024;
inline constexpr int highest_channel = 255;
inline constexpr unsigned most_reading_threads = 8;

struct ChannelRecord;
enum class ChannelMode : std::uint8_t { input, output };

// The numbered file channels 1 to 255: text files read item by item and
// written line by line, 512 bytes at a time.
class Channels {
 public:
  // Items being collected are intermediate texts of `temporaries`.
  Channels(platform::Host& host, TextStore& temporaries);
  // Channels still open are discarded, not committed: a run that ends in
  // good order closes them first.
  ~Channels();
  Channels(const Channels&) = delete;
  Channels& operator=(const Channels&) = delete;

  void open_input(std::string_view path, int channel);
  void open_output(std::string_view path, int channel);
  TruthValue at_end(int channel);
  // The item is valid until the channel is read again, or the next
  // read_item() of any channel.
  std::string_view read_item(int channel);
  // What as many calls of at_end() and read_item() would give as the
  // channel's buffer tells at once, for items that do not begin with `mark`
  // and are shorter than `shorter_than` bytes: how many and the last one,
  // valid as a read item is. Stops before any item that would need more
  // than that, so the caller goes on from there with read_item().
  SkippedItems skip_items(int channel, char mark, std::size_t shorter_than);
  void write_line(int channel, std::string_view text);
  // A channel that is not open is left alone. The output of a channel whose
  // writing has failed is never committed.
  void close_channel(int channel);
  void close_all_channels();
  // Closes a channel without committing its output: a file being rewritten
  // keeps its old content. For a run that gives up half way.
  void discard_channel(int channel);

  bool is_open(int channel) const;

  // What the channels knew of the last error they raised or were told of.
  const FailureRecord& last_failure() const { return failure_; }
  // The error a run gives up on: where `channel` stood when it came, unless
  // the channels raised it themselves and know more.
  void note_failure(int channel, const RunError& raised);

  // Makes room for the longest item ahead of reading, so that reading
  // items needs no memory. Throws std::bad_alloc.
  void reserve();
  // Makes the read window: from now on one input channel at a time reads a
  // file that may be read ahead in it, read_window_size bytes at a time
  // (and a large one on threads besides, as the host has processors); any
  // other in blocks of block_size, as every file is without it. Throws
  // std::bad_alloc.
  void read_ahead();

 private:
  ChannelRecord* find(int channel) const;
  // The shared checks of both openings, in their order; gives the canonical path.
  Text check_opening(std::string_view path, int channel);
  bool open_on(const Text& path, bool output_only) const;
  platform::FileHandle open_for_output(const Text& path);
  // Makes the record of a newly opened channel; raises 7 without memory.
  template <class... Side>
  void make_record(int channel, Text path, platform::FileHandle file, Side&&... side);
  // The record a channel operation works on, after the number and mode checks.
  ChannelRecord& record_for(int channel, ChannelMode mode, ErrorCode wrong_mode);
  [[noreturn]] void fail_output(ChannelRecord& record, ErrorCode error,
                                CallSite site = CallSite::here());
  // Keeps what is known of an error about to be raised at `site`.
  void note(ErrorCode error, CallSite site, CauseStep step, std::string_view path,
            bool host_failed = true);
  // Raises `error` for a failure of the host during `step` on `path`, its
  // words kept for the cause line before any further call can change them.
  [[noreturn]] void raise_noted(ErrorCode error, CauseStep step, std::string_view path,
                                CauseDetail detail = CauseDetail::none,
                                CallSite site = CallSite::here());
  // The same for a failed opening, its error and detail told by the failure.
  [[noreturn]] void raise_opening(FileStep step, platform::Failure failure, std::string_view path,
                                  CallSite site = CallSite::here());
  // Keeps the file and the place where reading stood for an error that came
  // while the channel was open for reading.
  void note_reading(const ChannelRecord& record, const RunError& raised);
  // Takes the record of an open channel out of the table, its window back.
  std::unique_ptr<ChannelRecord> take_record(int channel);

  platform::Host& host_;
  TextStore& temporaries_;
  Text collected_;  // the bytes of the item being read; kept for its capacity
  // The read window while no channel has it: one input channel at a time
  // reads its file in it; the others, and files that may not be read ahead,
  // in blocks of their own.
  std::unique_ptr<char[]> window_;
  unsigned threads_ = 0;
  std::array<std::unique_ptr<ChannelRecord>, highest_channel + 1> table_;
  FailureRecord failure_;
};

}  // namespace tarvolt
