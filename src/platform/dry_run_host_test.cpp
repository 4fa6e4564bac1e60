#include "platform/dry_run_host.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <string>
#include <vector>

#include "platform/testing/faulty_host.h"
#include "platform/testing/memory_host.h"

namespace tarvolt::platform {
namespace {

constexpr const char* greeting = R"(C:\SP\CFG\GREETING.SP)";
using Show = DryRunHost::Show;

// The calls that would change a file of the host; a dry run makes none.
bool changes_files(Call call) {
  return call == Call::open_write || call == Call::create || call == Call::write ||
         call == Call::cut;
}

std::vector<Call> changing_calls(const FaultyHost& host) {
  std::vector<Call> calls;
  for (const FaultyHost::Logged& logged : host.log()) {
    if (changes_files(logged.call)) calls.push_back(logged.call);
  }
  return calls;
}

struct Hosts {
  explicit Hosts(Show show) : dry_run(faulty, show) {
    memory.add_file(greeting, "@old\r\n");
    memory.add_file(R"(C:\SP\RUN\NAME.DAT)", "Jan\r\n");
  }
  MemoryHost memory;
  FaultyHost faulty{memory};
  DryRunHost dry_run;
};

// A rewrite as the channels make it: opened, cut at its start, written in
// blocks, then closed, or given up.
TEST(DryRunHost, ARewriteChangesNoFileAndShowsItsBytesWhenAsked) {
  struct Case {
    Show show;
    bool given_up;
    std::string output;
  };
  const std::string heading = "=== begin of the new C:\\SP\\CFG\\GREETING.SP (not written) ===\r\n";
  const Case cases[] = {
      {Show::no, false, ""},
      {Show::yes, false, heading + "@new\r\nJan\r\n=== end of the new content ===\r\n"},
      {Show::no, true, ""},
      {Show::yes, true,
       heading + "@new\r\nJan\r\n=== end of the new content, given up before its end ===\r\n"},
  };
  for (const Case& c : cases) {
    Hosts hosts(c.show);
    DryRunHost& host = hosts.dry_run;
    const Outcome<FileHandle> opened = host.open_write(greeting);
    ASSERT_TRUE(opened.ok());
    EXPECT_EQ(host.cut(opened.value), Failure::none);
    EXPECT_EQ(host.write(opened.value, "@new\r\n").value, 6U);
    EXPECT_EQ(host.write(opened.value, "Jan\r\n").value, 5U);
    if (c.given_up) {
      host.discard(opened.value);
    } else {
      EXPECT_EQ(host.close(opened.value), Failure::none);
    }
    EXPECT_EQ(host.bytes_written(), 11U);
    EXPECT_EQ(hosts.memory.output, c.output);
    EXPECT_EQ(hosts.memory.file(greeting), "@old\r\n");
    EXPECT_EQ(hosts.memory.open_file_count(), 0U);
    EXPECT_EQ(changing_calls(hosts.faulty), std::vector<Call>{});
    // The handle is gone: nothing more reaches the file, nor the host.
    EXPECT_FALSE(host.write(opened.value, "late").ok());
    EXPECT_EQ(host.close(opened.value), Failure::other);
  }
}

// Reading goes to the host as in a real run, beside a file opened for writing.
// Its output is all a dry run makes: a success whose output was lost is none.
TEST(DryRunHost, AnEndWithStandardOutputUnwrittenIsNoSuccess) {
  struct Case {
    std::optional<std::string> output_words;
    int code;
    int ended_with;
  };
  const Case cases[] = {
      {std::nullopt, 0, 0},      {"No space left on device", 0, 1}, {"Broken pipe", 1, 1},
      {"Broken pipe", 255, 255}, {std::nullopt, 255, 255},
  };
  for (const Case& c : cases) {
    Hosts hosts(Show::yes);
    hosts.memory.output_words = c.output_words;
    std::optional<int> ended;
    try {
      hosts.dry_run.exit_process(c.code);
    } catch (const platform::ProcessExit& exit) {
      ended = exit.code;
    }
    EXPECT_EQ(ended, c.ended_with) << c.code;
  }
}

TEST(DryRunHost, ReadsTheHostsFilesWhileOneIsOpenForWriting) {
  Hosts hosts(Show::no);
  DryRunHost& host = hosts.dry_run;
  const Outcome<FileHandle> writing = host.open_write(greeting);
  const Outcome<FileHandle> reading = host.open_read(greeting);
  ASSERT_TRUE(writing.ok());
  ASSERT_TRUE(reading.ok());
  EXPECT_NE(writing.value, reading.value);
  std::string bytes(16, '\0');
  const Outcome<std::size_t> got = host.read(reading.value, bytes.data(), bytes.size());
  EXPECT_EQ(bytes.substr(0, got.value), "@old\r\n");
  EXPECT_FALSE(host.read(writing.value, bytes.data(), bytes.size()).ok());
  EXPECT_EQ(host.close(reading.value), Failure::none);
  EXPECT_EQ(host.close(writing.value), Failure::none);
  EXPECT_EQ(hosts.memory.open_file_count(), 0U);
}

// The opening fails as the host's own opening for writing would, whether
// the cause lies in the drive or in the host.
TEST(DryRunHost, OpensForWritingOnlyWhereTheHostWould) {
  struct Case {
    const char* path;
    Failure injected;  // what the host's check gives, none for the drive's answer
    Failure expected;
  };
  const Case cases[] = {
      {greeting, Failure::none, Failure::none},
      {R"(C:\SP\CFG\OTHER.SP)", Failure::none, Failure::not_found},
      {R"(C:\SP\NONE\GREETING.SP)", Failure::none, Failure::path_not_found},
      {R"(C:\SP\CFG)", Failure::none, Failure::access_denied},
      {greeting, Failure::access_denied, Failure::access_denied},
      {greeting, Failure::sharing_violation, Failure::sharing_violation},
      {greeting, Failure::write_protected, Failure::write_protected},
      {greeting, Failure::device_fault, Failure::device_fault},
  };
  for (const Case& c : cases) {
    Hosts hosts(Show::yes);
    if (c.injected == Failure::none) {
      MemoryHost real = hosts.memory;
      EXPECT_EQ(real.open_write(c.path).failure, c.expected) << c.path;
    } else {
      hosts.faulty.fail(Call::check_write, c.injected);
    }
    const Outcome<FileHandle> opened = hosts.dry_run.open_write(c.path);
    EXPECT_EQ(opened.failure, c.expected) << c.path << " " << static_cast<int>(c.injected);
    if (!opened.ok()) {
      EXPECT_EQ(hosts.memory.output, "") << c.path;
    }
    EXPECT_EQ(changing_calls(hosts.faulty), std::vector<Call>{});
  }
}

// The channels create a missing file and open it again: the file is not
// made, but the opening after finds it, and only it.
TEST(DryRunHost, AFileToBeCreatedIsOnlyRememberedForTheOpeningAfter) {
  struct Case {
    const char* path;
    Failure created;
    bool opened_after;
  };
  const Case cases[] = {
      {R"(C:\SP\CFG\NEW.SP)", Failure::none, true},
      {greeting, Failure::none, true},  // there already: left alone
      {R"(C:\SP\NONE\NEW.SP)", Failure::path_not_found, false},
  };
  for (const Case& c : cases) {
    Hosts hosts(Show::no);
    EXPECT_EQ(hosts.dry_run.create(c.path), c.created) << c.path;
    const Outcome<FileHandle> opened = hosts.dry_run.open_write(c.path);
    EXPECT_EQ(opened.ok(), c.opened_after) << c.path;
    if (opened.ok()) {
      EXPECT_EQ(hosts.dry_run.close(opened.value), Failure::none);
    }
    EXPECT_EQ(hosts.memory.file(R"(C:\SP\CFG\NEW.SP)"), std::nullopt);
    EXPECT_EQ(hosts.memory.file(greeting), "@old\r\n");
    EXPECT_EQ(changing_calls(hosts.faulty), std::vector<Call>{});
  }
  Hosts hosts(Show::no);
  ASSERT_EQ(hosts.dry_run.create(R"(C:\SP\CFG\NEW.SP)"), Failure::none);
  EXPECT_EQ(hosts.dry_run.open_write(R"(C:\SP\CFG\OTHER.SP)").failure, Failure::not_found);
}

}  // namespace
}  // namespace tarvolt::platform
