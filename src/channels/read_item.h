#pragma once

#include <string_view>

#include "channels/channel_record.h"

namespace tarvolt {

// The next item of an input channel, collected as an intermediate text of
// `temporaries` in `room`, which callers keep from item to item; the item is
// a part of `room`, valid until the next item is read. Raises 62 when only
// blanks remain before the end, 5 when more than max_item_length bytes are
// collected, 14 when the store runs out.
std::string_view next_item(platform::Host& host, ChannelRecord& record, TextStore& temporaries,
                           Text& room);

// The same, always collecting the item byte by byte into `room`: the rules
// themselves, which the quicker ways must agree with.
std::string_view collect_item(platform::Host& host, ChannelRecord& record, TextStore& temporaries,
                              Text& room);

// The item that the collected bytes make: leading blanks and tabs gone, then
// either the text inside a leading double quote or the rest less its
// trailing blanks. A part of `collected`. Plain loops: an item's edges are a
// byte or two, too few for a search.
inline std::string_view clean_item(std::string_view collected) {
  std::size_t start = 0;
  while (start != collected.size() && (collected[start] == ' ' || collected[start] == '\t')) {
    ++start;
  }
  if (start == collected.size()) return {};
  if (collected[start] == '"') {
    std::size_t close = start + 1;
    while (close != collected.size() && collected[close] != '"') ++close;
    return collected.substr(start + 1, close - start - 1);
  }
  std::size_t end = collected.size();
  while (collected[end - 1] == ' ') --end;  // stops at the non-blank byte at `start`
  return collected.substr(start, end - start);
}

}  // namespace tarvolt
