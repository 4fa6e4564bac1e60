#include "update/counter.h"

#include <cmath>

#include "errors/error_codes.h"

namespace tarvolt {

int to_index(Counter counter) {
  // nearbyint rounds half to even, as the conversion of the coprocessor does;
  // NaN fails both comparisons and so overflows as well.
  const float rounded = std::nearbyint(counter);
  if (!(rounded >= -32768.0F && rounded <= 32767.0F)) raise_error(error::overflow);
  return static_cast<int>(rounded);
}

}  // namespace tarvolt
