// read_item over in-memory files of the shapes a greeting file can take, from
// the ordinary to the hostile. Each run reads the whole file: item by item in
// blocks of 512 bytes, as a pipe is read, and as the update run reads its
// greeting file.
#include <benchmark/benchmark.h>

#include <string>

#include "channels/channels.h"
#include "platform/testing/memory_host.h"
#include "update/item_buffer.h"

namespace {

using tarvolt::Channels;
using tarvolt::Text;
using tarvolt::TextStore;
using tarvolt::truth_false;

constexpr std::size_t file_size = 1 << 20;

// `piece` repeated up to about file_size bytes.
std::string repeated(const std::string& piece) {
  std::string bytes;
  while (bytes.size() < file_size) bytes += piece;
  return bytes;
}

std::string short_lines() {
  return repeated(
      "de Vries\r\nMulder\r\nBakker, Jansen\r\n  Welkom terug  \r\n"
      "Nieuwe bestanden staan klaar\r\nBel na 22.00 uur\r\n\"Sysop, even weg\"\r\n"
      "@Welkom bij Tarvolt\r\n");
}

std::string long_lines() {
  return repeated(std::string(1000, 'x') + "\r\n" + std::string(20000, 'y') + "\r\n");
}

std::string quoted_items() {
  return repeated("\"Welkom, beller\" , \"op de \r\n lijn\"\r\n\"zonder einde, bijna\"\r\n");
}

std::string many_commas() {
  return repeated("a,bb,,ccc, d ,\r\n,,,,,,,,\r\n");
}

std::string nul_heavy() {
  return repeated(std::string("W\0e\0l\0k\0o\0m\0\r\0\n\0", 16) + std::string(64, '\0') + "\r\n");
}

void read_all(benchmark::State& state, const std::string& bytes) {
  tarvolt::platform::MemoryHost host;
  host.add_file("C:\\GREETING.SP", bytes);
  TextStore temporaries;
  Channels channels(host, temporaries);
  std::size_t items = 0;
  for (auto _ : state) {
    channels.open_input("C:\\GREETING.SP", 1);
    while (channels.at_end(1) == truth_false) {
      std::string_view item = channels.read_item(1);
      benchmark::DoNotOptimize(item);
      ++items;
    }
    channels.close_channel(1);
  }
  state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(bytes.size()));
  state.counters["items"] =
      benchmark::Counter(static_cast<double>(items), benchmark::Counter::kIsRate);
}

// The same files as the update run reads its greeting file: in the read
// window, the items it drops skipped in bulk, the others read one by one.
void read_like_the_run(benchmark::State& state, const std::string& bytes) {
  tarvolt::platform::MemoryHost host;
  host.add_file("C:\\GREETING.SP", bytes);
  TextStore temporaries;
  TextStore store;
  Channels channels(host, temporaries);
  channels.read_ahead();
  Text item_buffer;
  for (auto _ : state) {
    channels.open_input("C:\\GREETING.SP", 1);
    while (channels.at_end(1) == truth_false) {
      const tarvolt::SkippedItems skipped =
          channels.skip_items(1, '@', tarvolt::skippable_length(store, item_buffer));
      if (skipped.count != 0) {
        store.assign(item_buffer, skipped.last);
        if (channels.at_end(1) != truth_false) break;
      }
      store.assign(item_buffer, channels.read_item(1));
    }
    benchmark::DoNotOptimize(item_buffer);
    channels.close_channel(1);
  }
  state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(bytes.size()));
}

BENCHMARK_CAPTURE(read_all, short_lines, short_lines());
BENCHMARK_CAPTURE(read_all, long_lines, long_lines());
BENCHMARK_CAPTURE(read_all, quoted_items, quoted_items());
BENCHMARK_CAPTURE(read_all, many_commas, many_commas());
BENCHMARK_CAPTURE(read_all, nul_heavy, nul_heavy());
BENCHMARK_CAPTURE(read_like_the_run, short_lines, short_lines());
BENCHMARK_CAPTURE(read_like_the_run, long_lines, long_lines());
BENCHMARK_CAPTURE(read_like_the_run, quoted_items, quoted_items());
BENCHMARK_CAPTURE(read_like_the_run, many_commas, many_commas());
BENCHMARK_CAPTURE(read_like_the_run, nul_heavy, nul_heavy());

}  // namespace
