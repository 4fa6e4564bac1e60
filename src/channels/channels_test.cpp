/*
 * Runs Channels against a host held in memory and checks three things: the error raised, the file
 * calls made and the bytes left in the files. Faults are set on the host after the setup they must
 * not disturb, and the call log is compared as text, so the order and size of the writes are part
 * of what is tested. The rule behind most of the output tests is that written bytes replace a
 * file's content only at a close that succeeds. Until then, and after a failure or a discard, the
 * old content stands.
 */
#include "channels/channels.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "channels/testing/channels_fixture.h"
#include "errors/error_codes.h"

namespace tarvolt {
namespace {

using platform::Call;
using platform::Failure;
using Calls = std::vector<std::string>;

// What a file must still hold after output that was not committed. Read as an item it gives "old
// content", the line end left out.
constexpr const char* old_content = "old content\r\n";

// C:\OLD.TXT holds old_content; C:\DIR is a directory.
struct Fixture : ChannelsFixture {
  Fixture() {
    memory.add_file("C:\\OLD.TXT", old_content);
    memory.add_directory("C:\\DIR");
  }
};

// Most cases break two rules at once, so the error raised tells which check comes first. The
// number is checked in two places: outside 0 to 255 it fails before the path is looked at, while
// channel 0 fails only after it. So "a*b" gives bad_file_name_or_number on 256 but bad_file_name
// on 0. Whether the channel is already open is checked after the name.
TEST(OpenChannel, ChecksComeInTheirOrder) {
  struct Case {
    const char* name;
    int channel;
    Text path;
    ErrorCode error;
  };
  const std::vector<Case> cases = {
      {"above 255 before the empty path", 256, "", error::bad_file_name_or_number},
      {"above 255 before a bad name", 256, "a*b", error::bad_file_name_or_number},
      {"negative", -1, "old.txt", error::bad_file_name_or_number},
      {"empty path", 1, "", error::bad_file_name_or_number},
      {"bad name before channel 0", 0, "a*b", error::bad_file_name},
      {"missing drive before channel 0", 0, "q:old.txt", error::device_unavailable},
      {"channel 0", 0, "old.txt", error::bad_file_name_or_number},
      {"bad name before an open channel", 7, "a*b", error::bad_file_name},
      {"open channel", 7, "old.txt", error::file_already_open},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Fixture f;
    f.memory.add_file("C:\\OTHER.TXT", "");
    f.channels.open_input("other.txt", 7);
    // Drops the opening of OTHER.TXT from the log, so that the empty list expected below covers
    // the two refused openings alone.
    f.host.clear_log();
    // Both openings run on one fixture: a refused opening changes nothing, so the second meets the
    // same state as the first.
    EXPECT_EQ(raised_by([&] { f.channels.open_input(c.path, c.channel); }), c.error);
    EXPECT_EQ(raised_by([&] { f.channels.open_output(c.path, c.channel); }), c.error);
    EXPECT_EQ(f.file_calls(), Calls{});
    EXPECT_EQ(f.memory.file("C:\\OLD.TXT"), old_content);
  }
}

// Paths are compared in their canonical form, so letter case, the direction of the slashes and a
// left-out drive make no difference. Two inputs may share a file; an output shares with neither an
// input nor another output.
TEST(OpenChannel, APathOpenForOutputIsNotOpenedAgain) {
  Fixture f;
  f.memory.add_file("C:\\SP\\A.TXT", "a");
  f.memory.add_file("C:\\SP\\B.TXT", "b");
  f.channels.open_input("c:\\sp\\a.txt", 1);
  f.channels.open_input("\\SP\\A.TXT", 2);  // inputs may share a file
  EXPECT_EQ(raised_by([&] { f.channels.open_output("c:/sp/a.txt", 3); }), error::file_already_open);
  f.channels.open_output("c:\\sp\\b.txt", 4);
  EXPECT_EQ(raised_by([&] { f.channels.open_input("\\sp\\b.txt", 5); }), error::file_already_open);
  EXPECT_EQ(raised_by([&] { f.channels.open_output("c:/SP/B.txt", 5); }), error::file_already_open);
  EXPECT_FALSE(f.channels.is_open(3));
  EXPECT_FALSE(f.channels.is_open(5));
  // The close commits the line and frees the path, so the opening refused on channel 5 above now
  // succeeds and reads the new content.
  f.channels.write_line(4, "new b");
  f.channels.close_channel(4);
  f.channels.open_input("c:\\sp\\b.txt", 5);
  EXPECT_EQ(f.channels.read_item(5), "new b");
}

// A missing file and a missing directory on the way to it are different errors, and a directory
// named as the file is a third. The last check makes sure that no failed opening leaves a handle
// behind.
TEST(OpenChannel, FailuresOfRealFiles) {
  Fixture f;
  EXPECT_EQ(raised_by([&] { f.channels.open_input("missing.txt", 1); }), error::file_not_found);
  EXPECT_EQ(raised_by([&] { f.channels.open_input("\\nodir\\old.txt", 1); }),
            error::path_not_found);
  EXPECT_EQ(raised_by([&] { f.channels.open_input("dir", 1); }), error::path_file_access_error);
  EXPECT_EQ(raised_by([&] { f.channels.open_output("\\nodir\\new.txt", 1); }),
            error::path_not_found);
  EXPECT_EQ(raised_by([&] { f.channels.open_output("dir", 1); }), error::path_file_access_error);
  EXPECT_FALSE(f.channels.is_open(1));
  EXPECT_EQ(f.memory.open_file_count(), 0U);
}

// The file made is gone when it is opened: the cause line says so, not that
// no further file could be opened.
TEST(HostFailures, OpeningAgainAfterCreatingFails) {
  struct Case {
    Failure failure;
    CauseDetail detail;
  };
  for (const Case c :
       {Case{Failure::other, CauseDetail::none}, Case{Failure::not_found, CauseDetail::vanished}}) {
    Fixture f;
    // The 2 picks the second open_write. The first finds no file, which leads to the create, and
    // the fault then meets the opening that follows it.
    f.host.fail(Call::open_write, c.failure, 2);
    EXPECT_EQ(raised_by([&] { f.channels.open_output("new.txt", 1); }), error::too_many_files);
    EXPECT_EQ(f.file_calls(), (Calls{"open_write", "create", "open_write"}));
    EXPECT_FALSE(f.channels.is_open(1));
    EXPECT_EQ(f.channels.last_failure().detail, c.detail);
  }
}

TEST(HostFailures, ACircleOfLinksIsAMissingPathOfItsOwnKind) {
  Fixture f;
  f.host.fail(Call::open_read, Failure::link_loop);
  EXPECT_EQ(raised_by([&] { f.channels.open_input("old.txt", 1); }), error::path_not_found);
  // A missing directory raises path_not_found too, so only the detail kept in the failure record
  // tells the two apart.
  EXPECT_EQ(f.channels.last_failure().detail, CauseDetail::link_loop);
}

// The fault hits one read. The item then comes whole from its first byte, so a failed read must
// neither close the channel nor move its place in the file.
TEST(HostFailures, AFailedReadLeavesTheChannelToReadAgain) {
  Fixture f;
  f.channels.open_input("old.txt", 1);
  f.host.fail(Call::read, Failure::not_ready);
  EXPECT_EQ(raised_by([&] { f.channels.read_item(1); }), error::disk_not_ready);
  EXPECT_EQ(f.channels.read_item(1), "old content");
}

// Reading items from an output channel raises input_past_end, while at_end() on the same channel
// raises bad_file_mode. This is why record_for() is given the error for the wrong mode by its
// caller.
TEST(ChannelOperations, NumberAndModeChecks) {
  Fixture f;
  f.channels.open_input("old.txt", 1);
  f.channels.open_output("new.txt", 2);
  struct Case {
    const char* name;
    std::function<void()> action;
    ErrorCode error;
  };
  const std::vector<Case> cases = {
      {"at_end 0", [&] { f.channels.at_end(0); }, error::bad_file_name_or_number},
      {"at_end 256", [&] { f.channels.at_end(256); }, error::bad_file_name_or_number},
      {"at_end closed", [&] { f.channels.at_end(3); }, error::bad_file_name_or_number},
      {"at_end output", [&] { f.channels.at_end(2); }, error::bad_file_mode},
      {"read_item 0", [&] { f.channels.read_item(0); }, error::bad_file_name_or_number},
      {"read_item 256", [&] { f.channels.read_item(256); }, error::bad_file_name_or_number},
      {"read_item closed", [&] { f.channels.read_item(3); }, error::bad_file_name_or_number},
      {"read_item output", [&] { f.channels.read_item(2); }, error::input_past_end},
      {"write_line 0", [&] { f.channels.write_line(0, "x"); }, error::bad_file_name_or_number},
      {"write_line 256", [&] { f.channels.write_line(256, "x"); }, error::bad_file_name_or_number},
      {"write_line closed", [&] { f.channels.write_line(3, "x"); }, error::bad_file_name_or_number},
      {"write_line input", [&] { f.channels.write_line(1, "x"); }, error::bad_file_mode},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(raised_by(c.action), c.error);
  }
  // Closing commits channel 2, and NEW.TXT is empty: the refused operations above left nothing in
  // its buffer.
  f.channels.close_all_channels();
  EXPECT_EQ(f.memory.file("C:\\NEW.TXT"), "");
  EXPECT_EQ(f.memory.file("C:\\OLD.TXT"), old_content);
}

// Closing takes any number, unlike reading and writing, which raise an error. The table has
// entries 0 to 255, so -1 and 256 must be turned away before it is indexed.
TEST(ChannelOperations, ClosingAChannelThatIsNotOpenDoesNothing) {
  Fixture f;
  for (const int channel : {-1, 0, 1, 255, 256}) f.channels.close_channel(channel);
  f.channels.discard_channel(1);
  EXPECT_EQ(f.file_calls(), Calls{});
}

// The second round must start at the first byte again, with nothing left over from the first. The
// same holds when b.txt is closed with "b2" still unread and the channel then changes from input
// to output.
TEST(ChannelOperations, AChannelCanBeOpenedAgainAfterClosing) {
  Fixture f;
  f.memory.add_file("C:\\B.TXT", "b1,b2");
  for (int round = 0; round < 2; ++round) {
    f.channels.open_input("old.txt", 1);
    EXPECT_EQ(f.channels.read_item(1), "old content");
    f.channels.close_channel(1);
  }
  f.channels.open_input("b.txt", 1);
  EXPECT_EQ(f.channels.read_item(1), "b1");
  f.channels.close_channel(1);
  f.channels.open_output("b.txt", 1);
  f.channels.write_line(1, "new");
  f.channels.close_channel(1);
  EXPECT_EQ(f.memory.file("C:\\B.TXT"), "new\r\n");
}

TEST(ChannelOperations, All255ChannelsAtOnce) {
  Fixture f;
  for (int channel = 1; channel <= highest_channel; ++channel) {
    f.channels.open_input("old.txt", channel);
  }
  // Reading in the reverse order of opening, all from one file, shows that each channel keeps a
  // place of its own.
  for (int channel = highest_channel; channel >= 1; --channel) {
    EXPECT_EQ(f.channels.read_item(channel), "old content");
  }
  f.channels.close_all_channels();
  for (int channel = 1; channel <= highest_channel; ++channel) {
    EXPECT_FALSE(f.channels.is_open(channel));
  }
  EXPECT_EQ(f.memory.open_file_count(), 0U);
}

TEST(ChannelOperations, CloseAllWritesOutEveryChannel) {
  Fixture f;
  f.channels.open_output("a.txt", 1);
  f.channels.open_input("old.txt", 2);
  f.channels.open_output("b.txt", 200);
  f.channels.write_line(1, "to a");
  f.channels.write_line(200, "to b");
  f.channels.close_all_channels();
  EXPECT_EQ(f.memory.file("C:\\A.TXT"), "to a\r\n");
  EXPECT_EQ(f.memory.file("C:\\B.TXT"), "to b\r\n");
  EXPECT_EQ(f.memory.open_file_count(), 0U);
}

// The end of a run closes all, and starts again when a close fails.
TEST(ChannelOperations, CloseAllStopsAtAFailedCloseWhichFreesItsChannel) {
  Fixture f;
  f.channels.open_output("a.txt", 1);
  f.channels.open_output("b.txt", 2);
  f.channels.write_line(2, "to b");
  // Only the first close fails, which is that of channel 1, since channels are closed from the
  // lowest number up. Channel 1 is freed all the same; were it kept, the second
  // close_all_channels() would meet it again.
  f.host.fail(Call::close, Failure::other);
  EXPECT_EQ(raised_by([&] { f.channels.close_all_channels(); }), error::path_file_access_error);
  EXPECT_FALSE(f.channels.is_open(1));
  EXPECT_TRUE(f.channels.is_open(2));
  f.channels.close_all_channels();
  EXPECT_EQ(f.memory.file("C:\\B.TXT"), "to b\r\n");
}

// A full block is held until another byte comes, and the cut waits for the first write. So 510
// bytes and the line end fill the block without a call, and "b" sends it out. The 3 bytes of "b"
// and its line end follow at the close. Even after a write the file shows its old content, as only
// the close commits.
TEST(WriteLine, NothingReachesTheHostBeforeAFullBlockOrTheClose) {
  Fixture f;
  f.channels.open_output("old.txt", 1);
  f.channels.write_line(1, Text(510, 'a'));  // 512 bytes with the line end
  EXPECT_EQ(f.file_calls(), Calls{"open_write"});
  f.channels.write_line(1, "b");
  EXPECT_EQ(f.file_calls(), (Calls{"open_write", "cut", "write 512"}));
  EXPECT_EQ(f.memory.file("C:\\OLD.TXT"), old_content);
  f.channels.close_channel(1);
  EXPECT_EQ(f.file_calls(), (Calls{"open_write", "cut", "write 512", "write 3", "close"}));
  EXPECT_EQ(f.memory.file("C:\\OLD.TXT"), Text(510, 'a') + "\r\nb\r\n");
}

// A line first fills up the current block, even an empty one. If 512 bytes or more then remain,
// they go out in one write, whatever their length; fewer go into the buffer. The line end is added
// separately after that.
TEST(WriteLine, BlocksOf512) {
  struct Case {
    const char* name;
    std::vector<Text> lines;
    Calls writes;  // after open_write and cut, before close
  };
  // Worked through: 300 lines of 5 bytes make 1500, which is 512 + 512 + 476. The line of 2000
  // fills one block, its other 1488 go out at once and the line end is left for the close. After
  // "abc" and its line end, 507 of the 1000 fill the block; the remaining 493 are under 512, so
  // they wait with their line end as 495.
  const std::vector<Case> cases = {
      {"short lines", std::vector<Text>(300, "abc"), {"write 512", "write 512", "write 476"}},
      {"a long first line", {Text(2000, 'x')}, {"write 512", "write 1488", "write 2"}},
      {"1,000 bytes after a full block",
       {Text(510, 'a'), Text(1000, 'b')},
       {"write 512", "write 1000", "write 2"}},
      {"512 bytes after a full block",
       {Text(510, 'a'), Text(512, 'b')},
       {"write 512", "write 512", "write 2"}},
      {"511 bytes after a full block go through the buffer",
       {Text(510, 'a'), Text(511, 'b')},
       {"write 512", "write 512", "write 1"}},
      {"a long line that leaves less than a block after the first",
       {"abc", Text(1000, 'x')},
       {"write 512", "write 495"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Fixture f;
    f.channels.open_output("old.txt", 1);
    Text expected;
    for (const Text& line : c.lines) {
      f.channels.write_line(1, line);
      expected += line + "\r\n";
    }
    f.channels.close_channel(1);
    Calls calls = {"open_write", "cut"};
    calls.insert(calls.end(), c.writes.begin(), c.writes.end());
    calls.push_back("close");
    EXPECT_EQ(f.file_calls(), calls);
    EXPECT_EQ(f.memory.file("C:\\OLD.TXT"), expected);
  }
}

TEST(WriteLine, WritesTheBytesAsGiven) {
  Fixture f;
  f.channels.open_output("old.txt", 1);
  // The length is given because the text holds a zero byte, at which a plain literal would end
  // after 6 bytes. Quotes, commas, 0x1A and line ends inside a line are written without quoting or
  // change.
  const Text odd("a,\"b\"\x1A\0\r\n\xFF", 10);
  f.channels.write_line(1, "");
  f.channels.write_line(1, odd);
  f.channels.close_channel(1);
  EXPECT_EQ(f.memory.file("C:\\OLD.TXT"), "\r\n" + odd + "\r\n");
}

// With no write to bring it on, the cut is made by the close; without it the old content would
// survive an opening for output.
TEST(WriteLine, OpeningAndClosingWithoutWritingLeavesAnEmptyFile) {
  Fixture f;
  f.channels.open_output("old.txt", 1);
  f.channels.close_channel(1);
  EXPECT_EQ(f.memory.file("C:\\OLD.TXT"), "");
  EXPECT_EQ(f.file_calls(), (Calls{"open_write", "cut", "close"}));

  f.host.clear_log();
  f.channels.open_output("new.txt", 1);
  f.channels.close_channel(1);
  EXPECT_EQ(f.memory.file("C:\\NEW.TXT"), "");
  EXPECT_EQ(f.file_calls(), (Calls{"open_write", "create", "open_write", "cut", "close"}));
}

// However a write fails, the file keeps its old content.
TEST(FailedOutput, AFullDiskClosesTheChannelWithoutCommitting) {
  // A host that takes fewer bytes than it was given reports no failure of its own, so the count
  // has to be compared; a short write counts as a full disk. The cut comes just before the first
  // write, so its failure also shows up in write_line().
  const std::vector<std::pair<const char*, std::function<void(Fixture&)>>> faults = {
      {"short write", [](Fixture& f) { f.host.write_short(100); }},
      {"nothing taken", [](Fixture& f) { f.host.write_short(0); }},
      {"disk full", [](Fixture& f) { f.host.fail(Call::write, Failure::disk_full); }},
      {"cut on a full disk", [](Fixture& f) { f.host.fail(Call::cut, Failure::disk_full); }},
  };
  for (const auto& [name, fault] : faults) {
    SCOPED_TRACE(name);
    Fixture f;
    f.channels.open_output("old.txt", 1);
    fault(f);
    // 600 bytes are more than a block, so the write reaches the host within this call and not at
    // the close.
    EXPECT_EQ(raised_by([&] { f.channels.write_line(1, Text(600, 'x')); }), error::disk_full);
    EXPECT_FALSE(f.channels.is_open(1));
    EXPECT_EQ(f.file_calls().back(), "discard");
    EXPECT_EQ(f.memory.file("C:\\OLD.TXT"), old_content);
    EXPECT_EQ(f.memory.open_file_count(), 0U);
  }
}

TEST(FailedOutput, AFullDiskAtTheCloseClosesWithoutCommitting) {
  Fixture f;
  f.channels.open_output("old.txt", 1);
  f.channels.write_line(1, "abc");
  // The close has 5 bytes to write, "abc" and the line end, and the host takes 2 of them.
  f.host.write_short(2);
  EXPECT_EQ(raised_by([&] { f.channels.close_channel(1); }), error::disk_full);
  EXPECT_FALSE(f.channels.is_open(1));
  EXPECT_EQ(f.memory.file("C:\\OLD.TXT"), old_content);
  EXPECT_EQ(f.memory.open_file_count(), 0U);
}

// Unlike a full disk, another write fault leaves the channel open but marks its output as failed.
// Later lines are accepted without an error, and the close discards the file instead of committing
// a part of it.
TEST(FailedOutput, AChannelWhoseWriteFailedIsDiscardedWhenClosed) {
  const std::vector<std::pair<const char*, std::function<void(Channels&)>>> closings = {
      {"close_channel", [](Channels& channels) { channels.close_channel(1); }},
      {"close_all_channels", [](Channels& channels) { channels.close_all_channels(); }},
  };
  for (const auto& closing : closings) {
    SCOPED_TRACE(closing.first);
    Fixture f;
    f.channels.open_output("old.txt", 1);
    f.host.fail(Call::write, Failure::write_fault);
    EXPECT_EQ(raised_by([&] { f.channels.write_line(1, Text(600, 'x')); }), error::device_fault);
    EXPECT_TRUE(f.channels.is_open(1));
    f.channels.write_line(1, "more");
    // 0 means that nothing was raised: the error was already reported by the write, and closing
    // does not report it again.
    EXPECT_EQ(raised_by([&] { closing.second(f.channels); }), 0);
    EXPECT_FALSE(f.channels.is_open(1));
    EXPECT_EQ(f.file_calls().back(), "discard");
    EXPECT_EQ(f.memory.file("C:\\OLD.TXT"), old_content);
  }
}

// The same kind of fault that leaves a channel open during write_line() frees it here, since a
// close gives up its channel whether or not it succeeds.
TEST(FailedOutput, AWriteFailingAtTheCloseDiscards) {
  Fixture f;
  f.channels.open_output("old.txt", 1);
  f.channels.write_line(1, "abc");
  f.host.fail(Call::write, Failure::other);
  EXPECT_EQ(raised_by([&] { f.channels.close_channel(1); }), error::path_file_access_error);
  EXPECT_FALSE(f.channels.is_open(1));
  EXPECT_EQ(f.file_calls().back(), "discard");
  EXPECT_EQ(f.memory.file("C:\\OLD.TXT"), old_content);
}

TEST(DiscardChannel, ClosesWithoutCommitting) {
  Fixture f;
  f.channels.open_output("old.txt", 1);
  f.memory.add_file("C:\\IN.TXT", "in");
  f.channels.open_input("dir\\..\\in.txt", 2);
  // Long enough that a block has already gone to the host, so the discard must drop written bytes
  // as well as buffered ones.
  f.channels.write_line(1, Text(1000, 'x'));
  f.channels.discard_channel(1);
  f.channels.discard_channel(2);
  EXPECT_FALSE(f.channels.is_open(1));
  EXPECT_FALSE(f.channels.is_open(2));
  EXPECT_EQ(f.memory.file("C:\\OLD.TXT"), old_content);
  EXPECT_EQ(f.memory.open_file_count(), 0U);
}

TEST(DiscardChannel, ChannelsLeftOpenAreDiscardedWithTheTable) {
  platform::MemoryHost memory;
  memory.add_file("C:\\OLD.TXT", old_content);
  TextStore temporaries;
  {
    // Built by hand and not through the fixture, so that the channels are destroyed at the end of
    // the inner block while the host can still be asked. Channels keeps references to both
    // arguments, so they must outlive it.
    Channels channels(memory, temporaries);
    channels.open_output("old.txt", 1);
    channels.write_line(1, "lost");
  }
  EXPECT_EQ(memory.file("C:\\OLD.TXT"), old_content);
  EXPECT_EQ(memory.open_file_count(), 0U);
}

}  // namespace
}  // namespace tarvolt
