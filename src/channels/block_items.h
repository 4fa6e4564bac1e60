#pragma once

#include <optional>
#include <string_view>

#include "channels/channel_record.h"

// Items read straight from the block a channel has read, without collecting
// them byte by byte: the quick way of read_item for the bulk of a file, which
// must give what collecting would.

namespace tarvolt {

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

}  // namespace tarvolt
