#include "channels/read_item.h"

#include "channels/block_items.h"
#include "channels/input_bytes.h"
#include "channels/item_bytes.h"
#include "errors/error_codes.h"

namespace tarvolt {

namespace {

using namespace item_bytes;

struct Input {
  platform::Host& host;
  ChannelRecord& record;

  int next() { return request_byte(host, record); }
  void give_back() { tarvolt::give_back(record); }
};

int skip_blanks(Input& input) {
  int byte = input.next();
  while (byte == blank) byte = input.next();
  return byte;
}

void collect(TemporaryText& item, int byte) {
  if (item.size() == max_item_length) raise_error(error::illegal_function_call);
  item.push_back(static_cast<char>(byte));
}

// Collects the buffered bytes up to the next stop at once, or as many of
// them as the item may still take. What would pass a limit is left to be
// collected a byte at a time, so the error comes at the very byte it would
// have come at anyway.
void collect_run(Input& input, TemporaryText& item, StopSet stops) {
  const std::string_view run =
      buffered_run(input.record, stops).substr(0, max_item_length - item.size());
  if (run.empty() || !item.can_append(run.size())) return;
  item.append(run);
  take_run(input.record, run.size());
}

// An LF right behind a CR belongs to the same line end.
void consume_line_feed(Input& input) {
  const int byte = input.next();
  if (byte != line_feed && byte != end_of_file) input.give_back();
}

// The opening quote is collected too: cleaning finds the item by it.
void collect_quoted(Input& input, TemporaryText& item) {
  collect(item, quote);
  for (int byte = input.next(); byte != quote; byte = input.next()) {
    if (byte == end_of_file) return;
    if (byte != nul) collect(item, byte);
    collect_run(input, item, StopSet::quoted);
  }
  const int after = skip_blanks(input);
  if (after == carriage_return) {
    consume_line_feed(input);
  } else if (after != comma && after != end_of_file) {
    input.give_back();  // it begins the next item
  }
}

// LFs never end a plain item, and a CR directly after them is dropped with
// them, so LF line ends and LF CR pairs join lines.
void collect_plain(Input& input, TemporaryText& item, int first) {
  bool after_line_feed = false;
  for (int byte = first;; byte = input.next()) {
    if (byte == end_of_file || byte == comma) return;
    if (byte == carriage_return && !after_line_feed) {
      consume_line_feed(input);
      return;
    }
    if (byte != line_feed && byte != carriage_return && byte != nul) {
      collect(item, byte);
      collect_run(input, item, StopSet::plain);  // none of its bytes is an LF
    }
    after_line_feed = byte == line_feed;
  }
}

}  // namespace

std::string_view collect_item(platform::Host& host, ChannelRecord& record, TextStore& temporaries,
                              Text& room) {
  Input input{host, record};
  const int first = skip_blanks(input);
  if (first == end_of_file) raise_error(error::input_past_end);
  TemporaryText item(temporaries, room);
  if (first == quote) {
    collect_quoted(input, item);
  } else {
    collect_plain(input, item, first);
  }
  return clean_item(room);
}

std::string_view next_item(platform::Host& host, ChannelRecord& record, TextStore& temporaries,
                           Text& room) {
  if (const std::optional<std::string_view> item = item_in_block(record, temporaries, room)) {
    return *item;
  }
  return collect_item(host, record, temporaries, room);
}

}  // namespace tarvolt
