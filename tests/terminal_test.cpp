// The built program on a real terminal: standard input and output are a
// pseudo-terminal, as when an operator runs it by hand.
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <csignal>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>

#include "platform/testing/posix/pty_session.h"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

const std::string report_of_two =
    "\r\nTarvolt v1.0\r\nBy R. Duvank  Vrund.\r\n\r\n"
    "Connecttekst in GREETING.SP is aangepast.\r\nAantal Calls:  2 \r\n\r\n";
const std::string failure_notice =
    "Er is een fout onstaan tijden het wijzigen van de GREETING.SP\r\n"
    "Controleer of de directory's goed zijn ingedeeld!\r\nLees: TARVOLT.TXT\r\n\r\n";

void write_file(const fs::path& path, const std::string& bytes) {
  std::ofstream(path, std::ios::binary) << bytes;
}

std::string read_file(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), {}};
}

class ProgramOnATerminal : public ::testing::Test {
 protected:
  void SetUp() override {
    char pattern[] = "/tmp/tarvolt-terminal-XXXXXX";
    drive_ = mkdtemp(pattern);
    fs::create_directories(drive_ / "sp/cfg");
    fs::create_directories(drive_ / "sp/run");
    write_file(greeting(), "@Welkom\r\noud\r\n@Info\r\n");
  }
  void TearDown() override { fs::remove_all(drive_); }

  fs::path greeting() const { return drive_ / "sp/cfg/greeting.sp"; }
  fs::path names() const { return drive_ / "sp/run/name.dat"; }

  void start() {
    const std::string drive_setting = "TARVOLT_DRIVE_C=" + drive_.string();
    terminal_.start([drive_setting] {
      char* const argv[] = {const_cast<char*>(TARVOLT_PROGRAM), nullptr};
      char* const envp[] = {const_cast<char*>(drive_setting.c_str()), nullptr};
      execve(TARVOLT_PROGRAM, argv, envp);
      return 127;
    });
  }

  fs::path drive_;
  tarvolt::platform::PtySession terminal_;
};

TEST_F(ProgramOnATerminal, PrintsTheReportAndEndsWithoutAPrompt) {
  write_file(names(), "Piet\r\n");
  const termios before = terminal_.settings();
  start();
  EXPECT_EQ(terminal_.read_rest(), report_of_two);
  EXPECT_EQ(terminal_.wait(), 0);
  EXPECT_EQ(read_file(greeting()), "@Welkom\r\nPiet\r\n@Info\r\nPiet\r\n");
  const termios after = terminal_.settings();
  EXPECT_EQ(after.c_lflag, before.c_lflag);
  EXPECT_EQ(after.c_iflag, before.c_iflag);
}

TEST_F(ProgramOnATerminal, FailureNoticeNeedsNoKey) {
  start();  // no name list
  EXPECT_EQ(terminal_.read_rest(), report_of_two + failure_notice);
  EXPECT_EQ(terminal_.wait(), 1);
  EXPECT_EQ(read_file(greeting()), "@Welkom\r\noud\r\n@Info\r\n");
}

TEST_F(ProgramOnATerminal, BreakKeysDuringTheRunChangeNothing) {
  // The name list is a pipe, so the run waits in the middle until the test
  // has pressed the keys and sent the signals.
  ASSERT_EQ(mkfifo(names().c_str(), 0600), 0);
  start();
  EXPECT_EQ(terminal_.read_until("Aantal Calls:  2 \r\n\r\n"), report_of_two);
  terminal_.send("\x03\x1c");  // Ctrl-C and Ctrl-backslash on the terminal
  terminal_.signal(SIGINT);
  terminal_.signal(SIGQUIT);
  std::this_thread::sleep_for(200ms);
  write_file(names(), "Piet\r\n");
  // The terminal itself echoes the keys as ^C and ^\; the program adds nothing.
  std::string rest = terminal_.read_rest();
  for (const std::string echo : {"^C", "^\\"}) {
    if (const auto at = rest.find(echo); at != std::string::npos) rest.erase(at, echo.size());
  }
  EXPECT_EQ(rest, "");
  EXPECT_EQ(terminal_.wait(), 0);
  EXPECT_EQ(read_file(greeting()), "@Welkom\r\nPiet\r\n@Info\r\nPiet\r\n");
}

}  // namespace
