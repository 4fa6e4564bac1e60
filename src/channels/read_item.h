#pragma once

#include <optional>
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

// The next item when the current block holds it whole and collecting would
// drop none of its bytes but NULs: then it is a part of the block, handed
// out without a copy, or with its NULs gone, gathered in `room`. Nothing,
// and nothing consumed, when it must be collected.
std::optional<std::string_view> item_in_block(ChannelRecord& record, const TextStore& temporaries,
                                              Text& room);

// Reads the items that the current block holds whole, as item_in_block()
// would give them, for as long as none of them begins with `mark`: each one
// is stored in `slot` as the text store would store it there, and dropped.
// Stops before an item that begins with `mark`, must be collected, or would
// not fit in the store, so the caller reads that one as ever. Items without
// their NULs are gathered in `room`, which may come back holding what
// `slot` held.
void skip_dropped_items(ChannelRecord& record, char mark, const TextStore& temporaries, Text& room,
                        TextStore& store, Text& slot);

// The item that the collected bytes make: leading blanks and tabs gone, then
// either the text inside a leading double quote or the rest less its
// trailing blanks. A part of `collected`.
std::string_view clean_item(std::string_view collected);

}  // namespace tarvolt
