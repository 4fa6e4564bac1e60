// The end prompt on a real terminal, with the real host.
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <thread>

#include "channels/channels.h"
#include "channels/console.h"
#include "platform/posix/posix_host.h"
#include "platform/testing/posix/pty_session.h"
#include "runlife/default_report.h"
#include "runlife/process_end.h"

namespace tarvolt {
namespace {

using namespace std::chrono_literals;

const RunError disk_full{61, CallSite{"channels.cpp", 0x42}};

// Reports `raised` as an error that no handler took, after `delay`.
int report_on_this_terminal(const RunError& raised, std::chrono::milliseconds delay) {
  std::this_thread::sleep_for(delay);
  platform::PosixHost host;
  TextStore temporaries;
  Channels channels(host, temporaries);
  Console console(host);
  ProcessEnd ending(host);
  ending.begin_run(channels, console);
  ending.report_error(raised);
}

TEST(EndPrompt, WaitsForOneKeyReadWithoutEchoOrSignals) {
  platform::PtySession terminal;
  const termios before = terminal.settings();
  terminal.start([] { return report_on_this_terminal(disk_full, 300ms); });
  // Typed before the prompt: the prompt empties the keyboard first.
  terminal.send("a");

  const std::string prompt = "\r\nHit any key to return to system";
  const std::string shown = terminal.read_until(prompt);
  EXPECT_NE(shown.find(std::string(default_report(disk_full).view()) + prompt), std::string::npos)
      << shown;
  EXPECT_FALSE(terminal.output_pending(700ms)) << "the prompt did not wait";

  // Ctrl-C is an ordinary key here: it ends the wait, not the process.
  terminal.send("\x03");
  EXPECT_EQ(terminal.read_rest(), "\r\n");
  EXPECT_EQ(terminal.wait(), 255);

  const termios after = terminal.settings();
  EXPECT_EQ(after.c_lflag, before.c_lflag);
  EXPECT_EQ(after.c_iflag, before.c_iflag);
  EXPECT_EQ(after.c_cc[VMIN], before.c_cc[VMIN]);
}

TEST(EndPrompt, NoneAfterAStartUpCondition) {
  platform::PtySession terminal;
  terminal.start([] { return report_on_this_terminal(RunError{0x9803, CallSite{}}, 0ms); });
  EXPECT_EQ(terminal.read_rest(), "\r\nDOS memory-arena error\r\n");
  EXPECT_EQ(terminal.wait(), 255);
}

}  // namespace
}  // namespace tarvolt
