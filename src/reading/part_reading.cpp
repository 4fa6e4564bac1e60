#include "reading/part_reading.h"

#include <algorithm>
#include <limits>
#include <new>

#include "reading/block_scanner.h"
#include "reading/item_bytes.h"

namespace tarvolt {

namespace {

// A shorter run saves less than taking it costs the exact reader: a read
// where the run's last item stands.
constexpr std::uint64_t least_run = 16;

// Just after the first CR LF in [first, end), or nullptr when there is none.
const char* after_line_end(const char* first, const char* end) {
  using namespace item_bytes;
  if (end - first < 2) return nullptr;
  const char* const last = end - 1;
  for (const char* cr = std::find(first, last, carriage_return); cr != last;
       cr = std::find(cr + 1, last, carriage_return)) {
    if (cr[1] == line_feed) return cr + 2;
  }
  return nullptr;
}

}  // namespace

std::size_t bytes_passed_in_runs(const char* bytes, std::size_t from, std::size_t fill, char mark) {
  std::size_t passed = 0;
  for (std::size_t at = from; at < fill;) {
    const BlockScan scan = scan_blocks(bytes, at, fill, mark);
    if (scan.count >= least_run) passed += scan.last_start - at;
    const char* const next = after_line_end(bytes + std::max(scan.stop, at), bytes + fill);
    if (next == nullptr) break;
    at = static_cast<std::size_t>(next - bytes);
  }
  return passed;
}

PartReading::PartReading(platform::Host& host, platform::FileHandle file, char mark,
                         std::span<const std::uint64_t> edges, std::size_t window_size,
                         unsigned workers)
    : host_(host),
      file_(file),
      mark_(mark),
      window_size_(window_size),
      workers_(workers),
      part_count_(edges.size() - 1),
      parts_(std::make_unique<Part[]>(part_count_)),
      windows_(std::make_unique_for_overwrite<char[]>(window_size * workers)) {
  for (std::size_t i = 0; i < part_count_; ++i) {
    parts_[i].begin = edges[i];
    parts_[i].end = edges[i + 1];
  }
}

PartReading::~PartReading() {
  stopping_ = true;
  if (started_) host_.join_threads();
}

bool PartReading::start() {
  for (unsigned worker = 0; worker < workers_; ++worker) {
    // Counted before it starts: a host may run it at once.
    ++working_;
    bool started = false;
    try {
      started = host_.start_thread([this, worker] { work(worker); });
    } catch (const std::bad_alloc&) {
      started = false;
    }
    if (!started) {
      --working_;
      break;
    }
    started_ = true;
  }
  return started_;
}

void PartReading::work(std::size_t worker) {
  Window window{.bytes = windows_.get() + worker * window_size_};
  for (std::size_t index = next_part_++; index < part_count_; index = next_part_++) {
    Part& part = parts_[index];
    if (!stopping_) read_part(part, window, index == 0);
    {
      const std::lock_guard lock(mutex_);
      part.done = true;
      part_done_.notify_all();
    }
    forget_passed();
  }
  // Leaving first: the exact reader, which forgets for itself once no thread
  // works, either sees this thread gone or has published the parts it passed
  // before this look, so no passed part stays in the cache.
  --working_;
  forget_passed();
}

// Only a part that is done: the exact reader may pass one still being read.
void PartReading::forget_passed() {
  const std::size_t passed = passed_parts_;
  std::size_t next = forgotten_parts_;
  while (next < passed) {
    if (!part_is_done(next)) return;
    if (forgotten_parts_.compare_exchange_weak(next, next + 1)) {
      host_.forget_cached(file_, parts_[next].begin, parts_[next].end - parts_[next].begin);
      ++next;
    }
  }
}

PartReading::Bytes PartReading::bytes_from(Window& window, std::uint64_t from, std::uint64_t end) {
  const std::uint64_t held_end = window.begin + window.fill;
  const bool inside = from >= window.begin && from < held_end;
  if (!inside || (held_end < end && held_end - from < window_size_ / 2)) {
    const auto wanted = static_cast<std::size_t>(std::min<std::uint64_t>(window_size_, end - from));
    const platform::Outcome<std::size_t> read = host_.read_at(file_, from, window.bytes, wanted);
    window.begin = from;
    window.fill = read.ok() ? std::min(read.value, wanted) : 0;
    window.short_read = window.fill < wanted;
    if (!read.ok()) return {};
  }
  const auto offset = static_cast<std::size_t>(from - window.begin);
  const auto until =
      static_cast<std::size_t>(std::min(window.begin + window.fill, end) - window.begin);
  return {window.bytes + offset, until - offset, window.short_read && until == window.fill};
}

void PartReading::read_part(Part& part, Window& window, bool item_at_begin) {
  std::uint64_t at = item_at_begin ? part.begin : guess_after(part.begin, part.end, window);
  while (at < part.end && part.run_count < runs_per_part && !stopping_) {
    const std::uint64_t stop = scan_run(part, window, at);
    at = guess_after(std::max(stop, at), part.end, window);
  }
}

std::uint64_t PartReading::scan_run(Part& part, Window& window, std::uint64_t at) {
  ScannedRun run{at, at, 0, at};
  std::uint64_t from = at;
  std::uint64_t stop = part.end;
  while (!stopping_) {
    // The chain ends with the part, so that the exact reader finds the
    // next part's first run close behind it.
    const Bytes bytes = bytes_from(window, from, part.end);
    if (bytes.data == nullptr) break;  // the exact reader reads it, and says so if it fails too
    const BlockScan scan = scan_blocks(bytes.data, 0, bytes.size, mark_);
    if (scan.count != 0) {
      // Each window after the first begins with the item the one before ended on.
      run.count += scan.count - (from == run.start ? 0 : 1);
      run.last_start = from + scan.last_start;
      run.reached = from + bytes.size;
    }
    const bool on = scan.ran_out && !bytes.to_short_end && run.last_start > from;
    if (!on) {
      stop = from + scan.stop;
      break;
    }
    from = run.last_start;
  }
  if (run.count >= least_run) part.runs[part.run_count++] = run;
  return stop;
}

std::uint64_t PartReading::guess_after(std::uint64_t from, std::uint64_t end, Window& window) {
  while (from < end && end - from > 1) {
    const Bytes bytes = bytes_from(window, from, end);
    if (bytes.size < 2) return end;
    if (const char* const next = after_line_end(bytes.data, bytes.data + bytes.size)) {
      return from + static_cast<std::uint64_t>(next - bytes.data);
    }
    from += bytes.size - 1;  // a CR as the last byte may have its LF in the next window
    if (bytes.to_short_end) return end;
  }
  return end;
}

// Where the scans stop on nearly every line, the parts pass next to
// nothing, and the threads only take the processors' time from the exact
// reader: after two such parts in a row, the rest is left to it.
void PartReading::weigh(const Part& part) {
  std::uint64_t passed = 0;
  for (std::size_t i = 0; i < part.run_count; ++i)
    passed += part.runs[i].last_start - part.runs[i].start;
  unpaid_parts_ = passed * 4 < part.end - part.begin ? unpaid_parts_ + 1 : 0;
  if (unpaid_parts_ == 2) stopping_ = true;
}

bool PartReading::part_is_done(std::size_t index) {
  const std::lock_guard lock(mutex_);
  return parts_[index].done;
}

std::optional<ScannedRun> PartReading::run_at(std::uint64_t here, std::uint64_t& next) {
  const std::size_t first_part = part_;
  while (part_ < part_count_ && here >= parts_[part_].end) {
    if (part_seen_done_) weigh(parts_[part_]);
    ++part_;
    run_ = 0;
    part_seen_done_ = false;
  }
  if (part_ != first_part) {
    passed_parts_ = part_;
    if (working_ == 0) forget_passed();
  }
  if (part_ == part_count_) {
    next = std::numeric_limits<std::uint64_t>::max();
    return std::nullopt;
  }
  Part& part = parts_[part_];
  // Asked before nearly every item where the scans stop often: the lock is
  // taken once a part.
  if (!part_seen_done_) {
    std::unique_lock lock(mutex_);
    part_done_.wait(lock, [&part] { return part.done; });
    part_seen_done_ = true;
  }
  while (run_ < part.run_count && part.runs[run_].start < here) ++run_;
  if (run_ == part.run_count) {
    next = part.end;
    return std::nullopt;
  }
  next = part.runs[run_].start;
  if (next != here) return std::nullopt;
  return part.runs[run_++];
}

}  // namespace tarvolt
