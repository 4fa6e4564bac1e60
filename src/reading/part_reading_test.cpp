#include <gtest/gtest.h>

#include <functional>
#include <ostream>
#include <string>
#include <vector>

#include "channels/testing/channels_fixture.h"
#include "errors/error_codes.h"
#include "update/item_buffer.h"

namespace tarvolt {
namespace {

using platform::Call;
using platform::Failure;

// A file large enough to be read in parts: greeting lines with an "@" item
// now and then, quoted items holding line ends, and lines ending in a comma,
// some of them "@" lines: after one of those the exact reader stands at the
// CR, two bytes before the guess of a part that resumes after the line.
std::string large_file() {
  std::string block;
  for (int i = 0; i < 400; ++i) {
    block += i % 97 == 0 ? "@Welkom " + std::to_string(i) : "de Vries " + std::to_string(i);
    block += i % 13 == 0 ? ", \"a\r\nb\"\r\n" : i % 29 == 0 || i % 97 == 0 ? ",\r\n" : "\r\n";
  }
  std::string bytes;
  while (bytes.size() < (std::size_t{9} << 20U)) bytes += block;
  return bytes + "last\r\n";
}

// What the update run's loop makes of the file: how many items, the kept
// ones, the last, the error and where the reader stands.
struct Read {
  std::size_t items = 0;
  std::vector<Text> kept;
  Text last;
  ErrorCode error = 0;
  bool operator==(const Read&) const = default;
  // GoogleTest prints it by this name.
  // NOLINTNEXTLINE(readability-identifier-naming)
  friend void PrintTo(const Read& read, std::ostream* out) {
    *out << read.items << " items, " << read.kept.size() << " kept, the last \"" << read.last
         << "\", error " << read.error;
  }
};

// `after_first_skip` runs once the first skip has planned the parts (and,
// on this host, the parts have read all they read).
Read read_as_the_run_does(ChannelsFixture& fixture,
                          const std::function<void()>& after_first_skip = {}) {
  Read read;
  TextStore store;
  Text item_buffer;
  read.error = raised_by([&] {
    fixture.channels.open_input("in.txt", 1);
    for (bool first = true; fixture.channels.at_end(1) == truth_false; first = false) {
      const SkippedItems skipped =
          fixture.channels.skip_items(1, '@', skippable_length(store, item_buffer));
      if (first && after_first_skip) after_first_skip();
      read.items += skipped.count;
      if (skipped.count != 0) {
        store.assign(item_buffer, skipped.last);
        if (fixture.channels.at_end(1) != truth_false) break;
      }
      store.assign(item_buffer, fixture.channels.read_item(1));
      ++read.items;
      if (item_buffer.starts_with('@')) read.kept.push_back(item_buffer);
    }
    fixture.channels.close_channel(1);
  });
  read.last = item_buffer;
  return read;
}

struct Setting {
  unsigned processors = 4;
  std::size_t size_limit = 0;  // the file cut to this many bytes, when not 0
  const char* threads_variable = nullptr;
};

ChannelsFixture& prepare(ChannelsFixture& fixture, const std::string& bytes,
                         const Setting& setting) {
  fixture.memory.processors = setting.processors;
  if (setting.threads_variable != nullptr) {
    fixture.memory.environment_variables["TARVOLT_THREADS"] = setting.threads_variable;
  }
  fixture.channels.read_ahead();
  fixture.memory.add_file("C:\\IN.TXT", bytes);
  return fixture;
}

// One processor, a file below the size where threads pay, or TARVOLT_THREADS
// set to 1: no thread; else the threads read, and the items stay the same.
TEST(PartReading, OnlyALargeFileWithProcessorsToSpareIsReadInParts) {
  struct Case {
    const char* name;
    Setting setting;
    bool in_parts;
  };
  const std::string bytes = large_file();
  const Case cases[] = {
      {"four processors", {4, 0, nullptr}, true},
      {"TARVOLT_THREADS=2, which changes nothing", {4, 0, "2"}, true},
      {"one processor", {1, 0, nullptr}, false},
      {"TARVOLT_THREADS=1", {4, 0, "1"}, false},
      {"a file of 7 MiB", {4, std::size_t{7} << 20U, nullptr}, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string file =
        c.setting.size_limit == 0 ? bytes : bytes.substr(0, c.setting.size_limit);
    ChannelsFixture plain;
    const Read expected = read_as_the_run_does(prepare(plain, file, {1, 0, nullptr}));
    ChannelsFixture fixture;
    const Read read = read_as_the_run_does(prepare(fixture, file, c.setting));
    EXPECT_EQ(fixture.memory.threads_started != 0, c.in_parts);
    EXPECT_EQ(read, expected);
    EXPECT_EQ(read.error, 0);
  }
}

// The parts the exact reader has passed are dropped from the host's cache,
// nearly the whole file, and no byte is read after it was dropped. Here the
// host runs each thread's work at once, so the exact reader drops them.
TEST(PartReading, ThePartsPassedAreForgottenAndNeverReadAgain) {
  const std::string bytes = large_file();
  ChannelsFixture plain;
  const Read expected = read_as_the_run_does(prepare(plain, bytes, {1, 0, nullptr}));
  EXPECT_TRUE(plain.memory.forgotten.empty());
  ChannelsFixture fixture;
  EXPECT_EQ(read_as_the_run_does(prepare(fixture, bytes, {})), expected);
  EXPECT_EQ(fixture.memory.reads_of_forgotten, 0);
  ASSERT_FALSE(fixture.memory.forgotten.empty());
  std::uint64_t forgotten = 0;
  std::uint64_t end = fixture.memory.forgotten.front().offset;
  for (const platform::MemoryHost::Range& range : fixture.memory.forgotten) {
    EXPECT_EQ(range.offset, end) << "in order, each part once";
    end = range.offset + range.size;
    forgotten += range.size;
  }
  EXPECT_GT(forgotten, bytes.size() - bytes.size() / 8);
}

// A thread that does not start, or a positioned read of a part that fails,
// leaves that part to the exact reader, which reads it all the same. Here
// the host runs each thread's work at once, so every read of the parts
// comes before the exact reader's first positioned read.
TEST(PartReading, FailuresOfThePartsChangeNothing) {
  const std::string bytes = large_file();
  ChannelsFixture plain;
  const Read expected = read_as_the_run_does(prepare(plain, bytes, {1, 0, nullptr}));
  ASSERT_EQ(expected.error, 0);
  ASSERT_FALSE(expected.kept.empty());

  ChannelsFixture counting;
  prepare(counting, bytes, {});
  counting.channels.open_input("in.txt", 1);
  ASSERT_EQ(counting.channels.skip_items(1, '@', TextStore::largest_size).count, 0U);
  std::size_t part_reads = 0;
  for (const auto& entry : counting.host.log()) part_reads += entry.call == Call::read_at ? 1 : 0;
  // Each part reads a few windows, up to its last run; all but one read
  // (the exact reader's move to the last item of its first run) are theirs.
  ASSERT_GT(part_reads, 2 * (bytes.size() >> 20U));

  struct Fault {
    Call call;
    int nth;
  };
  std::vector<Fault> faults = {{Call::start_thread, 1}, {Call::start_thread, 2}};
  // The first reads of the first parts, and then reads further and further apart.
  for (int nth = 1; nth < static_cast<int>(part_reads); nth += nth < 4 ? 1 : nth) {
    faults.push_back({Call::read_at, nth});
  }
  faults.push_back({Call::read_at, static_cast<int>(part_reads)});
  for (const Fault& fault : faults) {
    SCOPED_TRACE(std::string(fault.call == Call::read_at ? "read_at #" : "start_thread #") +
                 std::to_string(fault.nth));
    ChannelsFixture fixture;
    prepare(fixture, bytes, {});
    fixture.host.fail(fault.call, Failure::device_fault, fault.nth);
    EXPECT_EQ(read_as_the_run_does(fixture), expected);
  }
}

// Where a scan stops on every line (a byte after a closing quote is in
// doubt), each part still reads its bytes a window at a time, not a window
// for every stop: at most twice each, as a window is read again when less
// than half of it is left.
TEST(PartReading, APartReadsItsBytesAWindowAtATimeHoweverOftenTheScanStops) {
  std::string bytes;
  for (int i = 0; bytes.size() < read_window_size; ++i)
    bytes += "de Vries " + std::to_string(i) + "\r\n";
  while (bytes.size() < (std::size_t{9} << 20U)) bytes += "\"weg\" en weer weg\r\n";
  ChannelsFixture fixture;
  prepare(fixture, bytes, {});
  fixture.channels.open_input("in.txt", 1);
  fixture.channels.skip_items(1, '@', TextStore::largest_size);
  ASSERT_NE(fixture.memory.threads_started, 0U);
  std::size_t part_reads = 0;
  for (const auto& entry : fixture.host.log()) part_reads += entry.call == Call::read_at ? 1 : 0;
  const std::size_t windows = bytes.size() / read_window_size;
  EXPECT_LE(part_reads, 2 * windows + 2 * most_parts) << "for " << windows << " windows";
  fixture.channels.close_channel(1);
}

// A file whose first window the scan stops on at every line is read on one
// thread: the parts would pass next to nothing.
TEST(PartReading, NoThreadsWhereTheFirstWindowShowsTheyWouldNotPay) {
  std::string bytes;
  while (bytes.size() < (std::size_t{9} << 20U)) bytes += "\"weg\" en weer weg\r\n";
  ChannelsFixture plain;
  const Read expected = read_as_the_run_does(prepare(plain, bytes, {1, 0, nullptr}));
  ChannelsFixture fixture;
  const Read read = read_as_the_run_does(prepare(fixture, bytes, {}));
  EXPECT_EQ(fixture.memory.threads_started, 0U);
  EXPECT_EQ(read, expected);
}

// A file cut after the parts have read it is read to its new end, as one
// thread reads it: a run the file no longer holds is not taken, and no
// error comes from bytes past the end.
TEST(PartReading, AFileCutAfterThePartsReadItIsReadToItsNewEnd) {
  const std::string bytes = large_file();
  for (const std::size_t new_size :
       {std::size_t{100'003}, std::size_t{1'000'000}, (std::size_t{5} << 20U) + 7}) {
    SCOPED_TRACE(new_size);
    auto read_cut = [&](const Setting& setting) {
      ChannelsFixture fixture;
      prepare(fixture, bytes, setting);
      return read_as_the_run_does(
          fixture, [&] { fixture.memory.add_file("C:\\IN.TXT", bytes.substr(0, new_size)); });
    };
    const Read expected = read_cut({1, 0, nullptr});
    ASSERT_EQ(expected.error, 0);
    EXPECT_EQ(read_cut({}), expected);
  }
}

// The exact reader's own positioned reads fail as its reads always have:
// with the read error of the host's failure.
TEST(PartReading, AFailedReadOfTheExactReaderIsTheReadError) {
  const std::string bytes = large_file();
  auto error_of_reading = [&](const Setting& setting, Call failing) {
    ChannelsFixture fixture;
    prepare(fixture, bytes, setting);
    fixture.channels.open_input("in.txt", 1);
    // The first item, "@Welkom 0", stops every scan; the parts start with it.
    fixture.channels.skip_items(1, '@', TextStore::largest_size);
    EXPECT_EQ(fixture.channels.read_item(1), "@Welkom 0");
    fixture.host.fail(failing, Failure::device_fault);
    return raised_by([&] {
      for (;;) {
        fixture.channels.skip_items(1, '@', TextStore::largest_size);
        fixture.channels.read_item(1);
      }
    });
  };
  const ErrorCode one_thread = error_of_reading({1, 0, nullptr}, Call::read);
  EXPECT_NE(one_thread, 0);
  EXPECT_EQ(error_of_reading({}, Call::read_at), one_thread);
}

}  // namespace
}  // namespace tarvolt
