#pragma once

#include <array>

#include "channels/channels.h"
#include "channels/console.h"
#include "texts/text_store.h"
#include "update/counter.h"

namespace tarvolt {

inline constexpr int retained_capacity = 500;
inline constexpr int name_capacity = 10;

// All data of the update run. Tables are indexed from 1, as the run counts.
struct UpdateData {
  std::array<Text, retained_capacity> retained_items;
  Counter retained_count = 0;
  std::array<Text, name_capacity> names;
  Counter name_count = 0;
  Text item_buffer;
  Text credit_text;
  Counter retained_index = 0;
  Counter retained_limit = 0;
  Counter name_index = 0;
  Counter name_limit = 0;
};

// What the update run works with; all of it outlives the run. The texts of
// `data` live in `store`; `temporaries` holds the intermediate texts of one
// operation at a time.
struct UpdateContext {
  Channels& channels;
  Console& console;
  TextStore& store;
  TextStore& temporaries;
  UpdateData& data;
};

// One pass over the greeting file. Gives true after a complete pass and false
// after the failure notice; the channels' last failure then names the error
// it gave up on. An error raised while the notice is printed is not caught
// here.
bool update_run(UpdateContext& run);

}  // namespace tarvolt
