#pragma once

namespace tarvolt {

// Counts and loop variables of the update run are single-precision values
// that start at 0 or 1 and only ever grow by adding 1.
using Counter = float;

// The table index that a counter selects: the counter rounded to the nearest
// integer. A value outside -32768 to 32767 cannot be converted and raises 6.
int to_index(Counter counter);

}  // namespace tarvolt
