// number_text over the counts a run prints and over values that take the
// exponent form and the longest digit strings.
#include <benchmark/benchmark.h>

#include <array>

#include "channels/console.h"

namespace {

void counts(benchmark::State& state) {
  float value = 0;
  for (auto _ : state) {
    benchmark::DoNotOptimize(tarvolt::number_text(value));
    value = value < 500.0F ? value + 1.0F : 0.0F;
  }
}

void awkward_values(benchmark::State& state) {
  constexpr std::array<float, 8> values{1.0F / 3.0F,   -2.5e-20F, 1.2345678e7F, 16777216.0F,
                                        3.4028235e38F, 1.0e-45F,  9999999.0F,   0.1F};
  std::size_t next = 0;
  for (auto _ : state) {
    benchmark::DoNotOptimize(tarvolt::number_text(values[next]));
    next = (next + 1) % values.size();
  }
}

BENCHMARK(counts);
BENCHMARK(awkward_values);

}  // namespace
