#pragma once

#include "texts/text.h"

namespace tarvolt {

// The printed form of a counter: the sign position and at most seven
// significant digits, in fixed or exponent notation. An infinity prints as
// " INF" or "-INF" and NaN as " NAN"; a run never prints either.
Text number_text(float value);

}  // namespace tarvolt
