/*
 * Scans the parts of a file ahead of the exact reader on worker threads. Each worker claims a
 * part, guesses where an item begins, and records the runs of items it can follow from there. The
 * reader then asks run_at for a run, which is given only if it starts exactly where the reader
 * stands, so a run from a wrong guess is used only if the reader really arrives there.
 */
#include "channels/part_reading.h"

#include <algorithm>
#include <limits>
#include <new>

#include "channels/block_scanner.h"
#include "channels/item_bytes.h"

namespace tarvolt {

namespace {

// A shorter run saves less than taking it costs the exact reader: a read
// where the run's last item stands.
constexpr std::uint64_t least_run = 16;

}  // namespace

// Needs at least one edge, since n edges make n - 1 parts: 0, 100, 250 give 0 to 100 and 100 to
// 250. Each worker has its own slice of windows_.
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
  // Set before joining so that workers break off their scans; they use this object's members until
  // they are joined.
  stopping_ = true;
  if (started_) host_.join_threads();
}

// One thread is enough, as it goes on to claim every part. After false no part is ever marked
// done, so run_at would wait forever.
bool PartReading::start() {
  for (unsigned worker = 0; worker < workers_; ++worker) {
    try {
      if (!host_.start_thread([this, worker] { work(worker); })) break;
    } catch (const std::bad_alloc&) {
      break;
    }
    started_ = true;
  }
  return started_;
}

void PartReading::work(std::size_t worker) {
  char* window = windows_.get() + worker * window_size_;
  for (std::size_t index = next_part_++; index < part_count_; index = next_part_++) {
    Part& part = parts_[index];
    if (!stopping_) read_part(part, window, index == 0);
    // The part's runs are filled in without the lock; setting done under it is what makes them
    // visible to run_at. A part skipped while stopping is marked too.
    const std::lock_guard lock(mutex_);
    part.done = true;
    part_done_.notify_all();
  }
}

void PartReading::read_part(Part& part, char* window, bool item_at_begin) {
  std::uint64_t at = item_at_begin ? part.begin : guess_after(part.begin, part.end, window);
  while (at < part.end && part.run_count < runs_per_part && !stopping_) {
    const std::uint64_t stop = scan_run(part, window, at);
    at = guess_after(std::max(stop, at), part.end, window);
  }
}

std::uint64_t PartReading::scan_run(Part& part, char* window, std::uint64_t at) {
  ScannedRun run{at, at, 0};
  std::uint64_t from = at;
  std::uint64_t stop = part.end;
  while (!stopping_) {
    // The chain ends with the part, so that the exact reader finds the
    // next part's first run close behind it.
    const auto wanted =
        static_cast<std::size_t>(std::min<std::uint64_t>(window_size_, part.end - from));
    const platform::Outcome<std::size_t> read = host_.read_at(file_, from, window, wanted);
    // stop is still part.end here, so the part is given up, but a long enough run found so far is
    // kept.
    if (!read.ok()) break;  // the exact reader reads it, and says so if it fails too
    const std::size_t got = std::min(read.value, wanted);
    const BlockScan scan = scan_blocks(window, 0, got, mark_);
    if (scan.count != 0) {
      // Each window after the first begins with the item the one before ended on.
      run.count += scan.count - (from == run.start ? 0 : 1);
      run.last_start = from + scan.last_start;
    }
    // Going on needs a later item start than this window's own, or the same bytes would be read
    // again without end.
    const bool on = scan.ran_out && got == wanted && run.last_start > from;
    if (!on) {
      stop = from + scan.stop;
      break;
    }
    // The last item may be cut off by the window's end, so it is scanned again from its start. Two
    // windows of 40 items each thus make a run of 79.
    from = run.last_start;
  }
  if (run.count >= least_run) part.runs[part.run_count++] = run;
  return stop;
}

// Gives the offset behind the first CR LF, or end if none is found: from 100, a CR at window
// offset 7 gives 109. It is a guess because a quoted item may hold a CR LF itself.
std::uint64_t PartReading::guess_after(std::uint64_t from, std::uint64_t end, char* window) {
  using namespace item_bytes;
  while (from < end && end - from > 1) {
    const auto wanted = static_cast<std::size_t>(std::min<std::uint64_t>(window_size_, end - from));
    const platform::Outcome<std::size_t> read = host_.read_at(file_, from, window, wanted);
    if (!read.ok() || read.value < 2) return end;
    const std::size_t got = std::min(read.value, wanted);
    const char* const first = window;
    // The search leaves out the last byte read, so cr[1] stays inside the window.
    const char* const last = first + got - 1;
    for (const char* cr = std::find(first, last, carriage_return); cr != last;
         cr = std::find(cr + 1, last, carriage_return)) {
      if (cr[1] == line_feed) return from + static_cast<std::uint64_t>(cr - first) + 2;
    }
    from += got - 1;  // a CR as the last byte may have its LF in the next window
    if (got < wanted) return end;
  }
  return end;
}

// Callers must ask with offsets that never go down, since part_ and run_ only move forward. Blocks
// until the part holding `here` is done.
std::optional<ScannedRun> PartReading::run_at(std::uint64_t here, std::uint64_t& next) {
  while (part_ < part_count_ && here >= parts_[part_].end) {
    ++part_;
    run_ = 0;
  }
  if (part_ == part_count_) {
    next = std::numeric_limits<std::uint64_t>::max();
    return std::nullopt;
  }
  Part& part = parts_[part_];
  {
    std::unique_lock lock(mutex_);
    part_done_.wait(lock, [&part] { return part.done; });
  }
  while (run_ < part.run_count && part.runs[run_].start < here) ++run_;
  if (run_ == part.run_count) {
    next = part.end;
    return std::nullopt;
  }
  next = part.runs[run_].start;
  // A run further on is kept for later: asked at 1000 with a run at 1040, this gives nothing and
  // sets next to 1040, where asking again yields the run.
  if (next != here) return std::nullopt;
  return part.runs[run_++];
}

}  // namespace tarvolt
