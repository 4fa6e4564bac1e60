#pragma once

#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <span>

#include "platform/host.h"

// The rest of a large file read in parts on threads of the host, each part
// scanned by the block scanner from where it guesses an item begins: after
// the first CR LF in it. A guess is only a guess: the exact reader takes a
// part's run of items only when it stands at the run's very start itself,
// so a wrong guess costs time and changes nothing. The parts the exact reader
// has passed are dropped from the host's cache as they go by, so that
// replacing the file has fewer pages to free at the end, on one thread.

namespace tarvolt {

// What a part found: if an item begins at `start`, as many read_item()
// calls from there give `count` items, the last of them beginning at
// `last_start`, none beginning with the mark and each shorter than
// longest_scanned_span. The file reached `reached` when the part read it,
// past the end of the last item.
struct ScannedRun {
  std::uint64_t start = 0;
  std::uint64_t last_start = 0;
  std::uint64_t count = 0;
  std::uint64_t reached = 0;
};

inline constexpr std::size_t most_parts = 64;
inline constexpr std::size_t runs_per_part = 128;

// How many of bytes[from, fill) the block scan passes in runs that a part
// would keep, scanning and guessing as a part does; `from` is where an item
// begins. A first window's measure of whether reading in parts pays.
std::size_t bytes_passed_in_runs(const char* bytes, std::size_t from, std::size_t fill, char mark);

class PartReading {
 public:
  // The parts lie between the `edges`, in order: an item begins at the
  // first edge, the last is where the parts end. Each of at most `workers`
  // threads reads `window_size` bytes at a time. Throws std::bad_alloc.
  PartReading(platform::Host& host, platform::FileHandle file, char mark,
              std::span<const std::uint64_t> edges, std::size_t window_size, unsigned workers);
  // Stops the threads and waits for them.
  ~PartReading();
  PartReading(const PartReading&) = delete;
  PartReading& operator=(const PartReading&) = delete;

  // Starts the threads; false when not one would start, and nothing was read.
  bool start();
  char mark() const { return mark_; }

  // The run that begins at `here`, the exact reader's position, once the
  // part that holds it is done; else nothing, and `next` is the first place
  // after `here` where a run may begin. Asked with `here` never going back.
  std::optional<ScannedRun> run_at(std::uint64_t here, std::uint64_t& next);

 private:
  struct Part {
    std::uint64_t begin = 0;
    std::uint64_t end = 0;
    std::size_t run_count = 0;
    bool done = false;  // under the mutex
    ScannedRun runs[runs_per_part];
  };

  // A worker's window onto the file: the bytes from `begin` on, `fill` of
  // them, all that were asked for unless `short_read`.
  struct Window {
    char* bytes = nullptr;
    std::uint64_t begin = 0;
    std::size_t fill = 0;
    bool short_read = false;
  };
  // What the window holds of the file from `from` to `end`, read again only
  // when `from` lies outside it or less than half a window of it is left:
  // a scan that stops on every line must not read a window for each.
  // Empty when the reading failed.
  struct Bytes {
    const char* data = nullptr;
    std::size_t size = 0;
    bool to_short_end = false;  // the file ended before `end`
  };
  Bytes bytes_from(Window& window, std::uint64_t from, std::uint64_t end);

  void work(std::size_t worker);
  void read_part(Part& part, Window& window, bool item_at_begin);
  // Chains scans from `at`, where an item is guessed to begin, window after
  // window, each from the last item begun; gives where the chain could not
  // go on, or `end` when the reading failed.
  std::uint64_t scan_run(Part& part, Window& window, std::uint64_t at);
  // Just after the first CR LF at or after `from` whose LF is before `end`;
  // `end` when there is none or the reading failed.
  std::uint64_t guess_after(std::uint64_t from, std::uint64_t end, Window& window);

  platform::Host& host_;
  platform::FileHandle file_;
  char mark_;
  std::size_t window_size_;
  unsigned workers_;
  std::size_t part_count_;
  std::unique_ptr<Part[]> parts_;
  std::unique_ptr<char[]> windows_;  // one for each worker
  std::atomic<std::size_t> next_part_{0};
  std::atomic<bool> stopping_{false};
  // The parts the exact reader has passed, which nobody reads again, and
  // the next of them whose bytes the host's cache is to drop; by the workers
  // as they finish their parts, by the exact reader once none is left.
  std::atomic<std::size_t> passed_parts_{0};
  std::atomic<std::size_t> forgotten_parts_{0};
  std::atomic<unsigned> working_{0};
  void forget_passed();
  bool part_is_done(std::size_t index);
  std::mutex mutex_;
  std::condition_variable part_done_;
  bool started_ = false;
  // Where the exact reader has got to in the parts.
  std::size_t part_ = 0;
  std::size_t run_ = 0;
  bool part_seen_done_ = false;  // part_ is done, seen under the mutex
  // Parts in a row whose runs passed less than a quarter of their bytes.
  int unpaid_parts_ = 0;
  void weigh(const Part& part);
};

}  // namespace tarvolt
