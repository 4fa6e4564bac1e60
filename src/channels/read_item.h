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

// The item that the collected bytes make: leading blanks and tabs gone, then
// either the text inside a leading double quote or the rest less its
// trailing blanks. A part of `collected`.
std::string_view clean_item(std::string_view collected);

}  // namespace tarvolt
