// The block scanner alone, in each form the processor runs, over a read
// window of greeting lines: scans chained as a part chains them, each from
// where the last ended, and resumed after the next CR LF where one stops.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <string>
#include <vector>

#include "reading/block_scanner.h"

namespace {

using tarvolt::ScanForm;

constexpr std::size_t window = 65536;

std::string lines_of(const std::vector<std::string>& words) {
  std::string bytes;
  for (std::size_t i = 0; bytes.size() < window; ++i) bytes += words[i % words.size()] + "\r\n";
  // The loop overshoots by up to a line, so this cut can fall inside a word or between CR and LF,
  // leaving the last line without its end.
  bytes.resize(window);
  return bytes;
}

std::string shape(int which) {
  switch (which) {
    case 0:
      return lines_of({"de Vries", "Mulder", "Bakker, Jansen", "  Welkom terug  ",
                       "Nieuwe bestanden staan klaar", "Bel na 22.00 uur", "\"Sysop, even weg\"",
                       "Visser", "Tarvolt node 2", "Smit"});
    case 1:
      return lines_of({"Welkom bij het systeem, beller nummer 42"});
    case 2:
      return lines_of({"\"Sysop, even weg 42\""});
    case 3:
      return lines_of({" \t  Welkom terug 42 \t  "});
    case 4:
      return lines_of({"weg, en \"weer\" weg"});
    case 5:
      return lines_of({"a,bb,c,dd,e,42,f,gg,h,i"});
    case 6:
      // Where a scan stops before the CR LF inside the quotes, scan() resumes just after it, at
      // "Tot 42", in the middle of the item.
      return lines_of({"\"Sysop, even weg\r\nTot 42\""});
    default:
      // The NULs need an explicit length, or the string would end at "de": 10 is nine written
      // bytes and the literal's own closing NUL.
      return lines_of({"de Vries", "\"Sysop, even weg\"", "Mulder", "\"Tot\r\nstraks\"",
                       std::string("de\0Vries\0", 10), " \t Welkom terug \t ", "Bakker, Jansen",
                       "Visser", "  \"Bel na 22.00\" , later", "Smit"});
  }
}

// In the order of the cases in shape(), the default last.
const char* const shape_names[] = {"short",  "comma",  "quoted", "blanks",
                                   "inline", "commas", "defeat", "mixed"};
// Indexed by the numeric value of ScanForm, so the order must follow that enum.
const char* const form_names[] = {"plain", "sse2", "avx2", "avx512bw"};

void scan(benchmark::State& state, ScanForm form, int which) {
  const std::string bytes = shape(which);
  std::size_t items = 0;
  for (auto _ : state) {
    for (std::size_t at = 0; at < bytes.size();) {
      const tarvolt::BlockScan scan =
          tarvolt::scan_blocks_as(form, bytes.data(), at, bytes.size(), '@');
      items += scan.count;
      if (scan.ran_out) break;
      // Searching from no earlier than `at` moves each round on by at least two bytes, so the loop
      // ends even when a scan passes nothing.
      const std::size_t line_end = bytes.find("\r\n", std::max(scan.stop, at));
      if (line_end == std::string::npos) break;
      at = line_end + 2;
    }
  }
  benchmark::DoNotOptimize(items);
  // Counts the whole window for each iteration, even where a pass broke off early.
  state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(bytes.size()));
}

// Initialising this constant registers the benchmarks before main runs, eight for each form.
const bool registered = [] {
  for (const ScanForm form : tarvolt::scan_forms()) {
    for (int which = 0; which < 8; ++which) {
      const std::string name =
          std::string("scan/") + form_names[static_cast<int>(form)] + "/" + shape_names[which];
      benchmark::RegisterBenchmark(name.c_str(), scan, form, which);
    }
  }
  return true;
}();

}  // namespace
