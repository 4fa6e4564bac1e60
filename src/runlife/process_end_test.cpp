/*
 * Each way of ending a process is run here against an in-memory host, where the end arrives as a
 * thrown ProcessExit instead of stopping the test program. EndFixture joins host, channels,
 * console and ending; a test provokes an end through exit_code_of, then reads from the host what
 * was printed, stored in files and taken from the keyboard. The terminal flags must be set before
 * the console is made, and begin_run must come before an end that has channels to close.
 */
#include "runlife/process_end.h"

#include <gtest/gtest.h>

#include <optional>
#include <regex>

#include "platform/testing/faulty_host.h"
#include "platform/testing/memory_host.h"
#include "runlife/default_report.h"

namespace tarvolt {
namespace {

using platform::ProcessExit;

// Starts with a line end of its own: after a report, which has already ended its line, the prompt
// stands below a blank line.
const Text end_prompt = "\r\nHit any key to return to system\r\n";

struct EndFixture {
  explicit EndFixture(bool input_terminal = false, bool output_terminal = false,
                      bool run_under_way = true) {
    memory.input_is_terminal = input_terminal;
    memory.output_is_terminal = output_terminal;
    memory.add_directory("C:\\OUT");
    console.emplace(host);  // the console tests the handles as they are now
    // Left out for start-up failures, which come before the ending has been given any channels or
    // console.
    if (run_under_way) ending.begin_run(channels, *console);
  }

  // Runs `end` and gives the return code it ended the process with.
  int exit_code_of(auto&& end) {
    try {
      end();
    } catch (const ProcessExit& exit) {
      return exit.code;
    }
    ADD_FAILURE() << "the process did not end";
    // No test expects -1, so an end that returns also fails the comparison at the call.
    return -1;
  }

  // The order of these members matters: host wraps memory, and channels takes host and
  // temporaries, so each is built after what it uses and destroyed before it.
  platform::MemoryHost memory;
  platform::FaultyHost host{memory};
  TextStore temporaries;
  Channels channels{host, temporaries};
  // Optional because a plain member would be built before the constructor body has set the
  // terminal flags.
  std::optional<Console> console;
  ProcessEnd ending{host};
};

TEST(ProcessEnd, NormalEndWritesPendingOutputAndPromptsNothing) {
  // Both handles are the console, so only the normal end can account for the missing prompt.
  EndFixture f(true, true);
  f.channels.open_output("c:\\out\\a.txt", 2);
  f.channels.write_line(2, "pending");
  EXPECT_EQ(f.exit_code_of([&] { f.ending.end_run(); }), 0);
  EXPECT_EQ(f.memory.file("C:\\OUT\\A.TXT"), "pending\r\n");
  EXPECT_EQ(f.memory.output, "");
  EXPECT_EQ(f.memory.keys_read, 0);
}

TEST(ProcessEnd, DefaultReportThenThePromptOnAConsole) {
  EndFixture f(true, true);
  const RunError raised{53, CallSite{"update_run.cpp", 40}};
  EXPECT_EQ(f.exit_code_of([&] { f.ending.report_error(raised); }), 255);
  EXPECT_EQ(f.memory.output, "\r\nFile not found in module TARVOLT  at address " +
                                 code_address(raised.site) + "\r\n" + end_prompt);
  // Of no file: the channels did not raise it.
  EXPECT_EQ(f.memory.error_output, "tarvolt: the run could not go on (error 53, File not found)\n");
  EXPECT_EQ(f.memory.pauses, 1);
  // Two flushes for one key: a flush ahead of the read keeps keys typed earlier from answering the
  // prompt.
  EXPECT_EQ(f.memory.keyboard_flushes, 2);
  EXPECT_EQ(f.memory.keys_read, 1);
}

TEST(ProcessEnd, NoPromptUnlessBothStandardHandlesAreTheConsole) {
  struct Case {
    bool input_terminal;
    bool output_terminal;
  };
  // The fourth pairing, both true, is the one that prompts in the test above.
  for (const Case c : {Case{false, false}, Case{true, false}, Case{false, true}}) {
    EndFixture f(c.input_terminal, c.output_terminal);
    const RunError raised{61, CallSite{"x.cpp", 1}};
    EXPECT_EQ(f.exit_code_of([&] { f.ending.report_error(raised); }), 255);
    EXPECT_EQ(f.memory.output, default_report(raised).view());
    EXPECT_EQ(f.memory.keys_read, 0);
  }
}

TEST(ProcessEnd, NoPromptAfterAStartUpCondition) {
  EndFixture f(true, true);
  // The run is under way on a full console, so it is the kind of code that holds back the prompt.
  EXPECT_EQ(f.exit_code_of([&] { f.ending.report_error(RunError{0x9803, CallSite{}}); }), 255);
  EXPECT_EQ(f.memory.output, "\r\nDOS memory-arena error\r\n");
  EXPECT_EQ(f.memory.keys_read, 0);
}

TEST(ProcessEnd, ACloseFailureIsReportedAndTheOtherChannelsStillClose) {
  EndFixture f;
  f.memory.add_file("c:\\out\\full.txt", "old\r\n");
  f.channels.open_output("c:\\out\\full.txt", 1);
  f.channels.open_output("c:\\out\\b.txt", 2);
  f.channels.write_line(1, "lost");
  f.channels.write_line(2, "kept");
  // Set after both writes, so the fault can only strike while end_run closes the channels.
  f.host.write_short(0);  // channel 1 goes first and finds the disk full

  // The run itself ended normally; the failed close turns its 0 into 255.
  EXPECT_EQ(f.exit_code_of([&] { f.ending.end_run(); }), 255);
  // The error is raised inside the channels' code, at a site the test does not know, so only the
  // form of the address is checked.
  const std::regex report(
      "\r\nDisk full in module TARVOLT  at address [0-9A-F]{4}:[0-9A-F]{4}\r\n");
  EXPECT_TRUE(std::regex_match(f.memory.output, report)) << f.memory.output;
  EXPECT_EQ(f.memory.error_output,
            "tarvolt: C:\\OUT\\FULL.TXT: the disk is full (error 61, Disk full)\n");
  // New content replaces a file only when its close succeeds, so the old line is still there.
  EXPECT_EQ(f.memory.file("c:\\out\\full.txt"), "old\r\n");
  EXPECT_EQ(f.memory.file("c:\\out\\b.txt"), "kept\r\n");
  EXPECT_FALSE(f.channels.is_open(1) || f.channels.is_open(2));
  EXPECT_EQ(f.memory.open_file_count(), 0U);
}

TEST(ProcessEnd, StartUpFailuresPrintTheirFormAndEndWith255) {
  struct Case {
    ErrorCode code;
    Text printed;
    std::string cause;
  };
  const Case cases[] = {
      {0x9A04, "\r\nrun-time error R6004\r\n- DOS 2.10 or later required",
       "tarvolt: the run could not go on (R6004 - DOS 2.10 or later required)\n"},
      {0x9802, "Out of memory", "tarvolt: no memory for the run (Out of memory)\n"},
      {0x9007, "Out of stack space", "tarvolt: the run could not go on (Out of stack space)\n"},
  };
  for (const Case& c : cases) {
    // Not under way, though both handles are the console: no key may be waited for.
    EndFixture f(true, true, false);
    EXPECT_EQ(f.exit_code_of([&] { f.ending.fail_start_up(c.code); }), 255);
    EXPECT_EQ(f.memory.output, c.printed);
    // Standard output may be a log no one reads: the cause goes to standard error too.
    EXPECT_EQ(f.memory.error_output, c.cause);
    EXPECT_EQ(f.memory.keys_read, 0);
  }
}

}  // namespace
}  // namespace tarvolt
