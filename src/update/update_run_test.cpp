#include "update/update_run.h"

#include <gtest/gtest.h>

#include "platform/testing/faulty_host.h"
#include "platform/testing/memory_host.h"

namespace tarvolt {
namespace {

using platform::Call;
using platform::Failure;

const Text greeting_path = R"(C:\SP\CFG\GREETING.SP)";
const Text name_path = R"(C:\SP\RUN\NAME.DAT)";

const Text report_of_two =
    "\r\nTarvolt v1.0\r\nBy R. Duvank  Vrund.\r\n\r\n"
    "Connecttekst in GREETING.SP is aangepast.\r\nAantal Calls:  2 \r\n\r\n";
const Text failure_notice =
    "Er is een fout onstaan tijden het wijzigen van de GREETING.SP\r\n"
    "Controleer of de directory's goed zijn ingedeeld!\r\nLees: TARVOLT.TXT\r\n\r\n";
const Text old_greeting = "@Welkom\r\nKlaas\r\n@Info\r\nKlaas\r\n";

struct RunFixture {
  RunFixture() {
    memory.add_file(greeting_path, old_greeting);
    memory.add_file(name_path, "Piet\r\nJan\r\n");
  }

  bool run() {
    UpdateContext context{channels, console, store, temporaries, data};
    return update_run(context);
  }

  platform::MemoryHost memory;
  platform::FaultyHost host{memory};
  TextStore store;
  TextStore temporaries;
  Channels channels{host, temporaries};
  Console console{host};
  UpdateData data;
};

TEST(UpdateRun, CompletePass) {
  RunFixture f;
  EXPECT_TRUE(f.run());
  EXPECT_EQ(f.memory.output, report_of_two);
  EXPECT_EQ(f.memory.file(greeting_path), "@Welkom\r\nPiet\r\nJan\r\n@Info\r\nPiet\r\nJan\r\n");
  EXPECT_EQ(f.data.retained_count, 2.0F);
  EXPECT_EQ(f.data.name_count, 2.0F);
  EXPECT_EQ(f.data.credit_text, "R. Duvank  Vrund.");
  EXPECT_EQ(f.memory.open_file_count(), 0U);
}

// Every way the rewrite can fail leaves the old greeting file, with the whole
// report and then the failure notice on the console.
TEST(UpdateRun, AFailedRewriteKeepsTheOldGreetingFile) {
  struct Case {
    const char* what;
    Call call;
    Failure failure;
    int nth;
  };
  const Case cases[] = {
      {"opening for writing", Call::open_write, Failure::access_denied, 1},
      {"writing out", Call::write, Failure::device_fault, 1},
      {"writing out: disk full", Call::write, Failure::disk_full, 1},
      {"committing", Call::close, Failure::disk_full, 3},
  };
  for (const Case& c : cases) {
    RunFixture f;
    f.host.fail(c.call, c.failure, c.nth);
    EXPECT_FALSE(f.run()) << c.what;
    EXPECT_EQ(f.memory.output, report_of_two + failure_notice) << c.what;
    EXPECT_EQ(f.memory.file(greeting_path), old_greeting) << c.what;
    EXPECT_FALSE(f.channels.is_open(1)) << c.what;
    EXPECT_EQ(f.memory.open_file_count(), 0U) << c.what;
  }
}

// Redirected, the report is one write. Standard output that fails takes it
// with it and nothing else: the run goes on and rewrites the file, and the
// host keeps the failure for the end to tell.
TEST(UpdateRun, AFailedWriteToStandardOutputIsNoFailureOfTheRun) {
  RunFixture f;
  f.host.fail(Call::write_output, Failure::device_fault, 1);
  EXPECT_TRUE(f.run());
  EXPECT_EQ(f.memory.output, "");
  EXPECT_EQ(f.host.output_failure(), "device_fault");
  EXPECT_EQ(f.memory.file(greeting_path), "@Welkom\r\nPiet\r\nJan\r\n@Info\r\nPiet\r\nJan\r\n");
}

TEST(UpdateRun, MoreTextThanTheStoreHoldsEndsInTheNotice) {
  RunFixture f;
  const Text long_item = "@" + Text(29999, 'x');
  f.memory.add_file(greeting_path, long_item + "\r\n" + long_item + "\r\n");
  EXPECT_FALSE(f.run());
  EXPECT_EQ(f.memory.output, failure_notice);
  EXPECT_EQ(f.memory.file(greeting_path), long_item + "\r\n" + long_item + "\r\n");
}

// The store holds the credit text (24 bytes), item_buffer and the table
// entry, each n + 6 bytes for an even n, n + 7 for an odd one: 65,520 bytes
// take one retained item of 32,742 bytes and not a byte more.
TEST(UpdateRun, OneRetainedItemFillsTheStoreExactly) {
  struct Case {
    std::size_t length;
    bool completes;
  };
  const Case cases[] = {{32742, true}, {32743, false}, {32744, false}};
  for (const Case& c : cases) {
    RunFixture f;
    Text item(c.length, 'x');
    item.front() = '@';
    f.memory.add_file(greeting_path, item + "\r\n");
    f.memory.add_file(name_path, "");
    EXPECT_EQ(f.run(), c.completes) << c.length;
    EXPECT_EQ(f.memory.file(greeting_path), item + "\r\n") << c.length;
    if (c.completes) {
      EXPECT_EQ(f.store.used(), TextStore::largest_size) << c.length;
      EXPECT_EQ(f.temporaries.used(), 0U) << "the credit text's pieces are released";
    } else {
      EXPECT_TRUE(f.memory.output.ends_with(failure_notice)) << c.length;
    }
  }
}

TEST(UpdateRun, TheNameListIsReadNoFurtherThanTheTenthName) {
  RunFixture f;
  Text names;
  for (int i = 1; i <= 10; ++i) names.append("N").append(std::to_string(i)).append(",");
  f.memory.add_file(name_path, names + "   ");  // more would be an error
  EXPECT_TRUE(f.run());
  EXPECT_EQ(f.data.name_count, 10.0F);
  EXPECT_EQ(f.data.names[9], "N10");
}

}  // namespace
}  // namespace tarvolt
