#include <fcntl.h>
#include <pty.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <csignal>
#include <functional>
#include <string>
#include <vector>

#include "channels/console.h"
#include "platform/posix/posix_host.h"

namespace tarvolt::platform {
namespace {

struct ChildRun {
  std::string bytes;      // what arrived on the other side of standard output
  bool finished = false;  // the child ended by itself, not by a signal
  bool output_is_console = false;
  bool input_is_console = false;
};

using Printing = std::function<void(Console&)>;

constexpr int reached_end = 4;

[[noreturn]] void print_in_child(int output, int input, const Printing& print) {
  dup2(output, STDOUT_FILENO);
  dup2(input, STDIN_FILENO);
  signal(SIGPIPE, SIG_IGN);  // as the process part sets it up at start
  PosixHost host;
  Console console(host);
  print(console);
  _exit(reached_end | (console.output_is_console() ? 1 : 0) | (console.input_is_console() ? 2 : 0));
}

std::string read_all(int descriptor) {
  std::string bytes;
  char buffer[4096];
  // A terminal's master side ends with EIO once the child has gone.
  for (ssize_t got = 0; (got = read(descriptor, buffer, sizeof buffer)) > 0;) {
    bytes.append(buffer, static_cast<std::size_t>(got));
  }
  return bytes;
}

ChildRun finish(pid_t child, int reading_end) {
  ChildRun run;
  if (child < 0) return run;
  if (reading_end >= 0) {
    run.bytes = read_all(reading_end);
    close(reading_end);
  }
  int status = 0;
  waitpid(child, &status, 0);
  run.finished = WIFEXITED(status) && (WEXITSTATUS(status) & reached_end) != 0;
  run.output_is_console = run.finished && (WEXITSTATUS(status) & 1) != 0;
  run.input_is_console = run.finished && (WEXITSTATUS(status) & 2) != 0;
  return run;
}

// Runs `print` in a child whose standard output is a pseudo-terminal of the
// given width, with its line discipline passing bytes through unchanged.
ChildRun run_on_terminal(unsigned short columns, bool input_from_terminal, const Printing& print) {
  int master = -1;
  int slave = -1;
  if (openpty(&master, &slave, nullptr, nullptr, nullptr) != 0) return {};
  const winsize size{24, columns, 0, 0};
  ioctl(master, TIOCSWINSZ, &size);
  termios settings{};
  tcgetattr(slave, &settings);
  settings.c_oflag &= ~static_cast<tcflag_t>(OPOST);
  tcsetattr(slave, TCSANOW, &settings);

  const pid_t child = fork();
  if (child == 0) {
    close(master);
    print_in_child(slave, input_from_terminal ? slave : open("/dev/null", O_RDONLY), print);
  }
  close(slave);
  return finish(child, master);
}

enum class Reader { reads, gone };

// Runs `print` in a child whose standard output is a pipe; the reading end is
// read here or has been closed before the child starts.
ChildRun run_on_pipe(Reader reader, const Printing& print) {
  int ends[2];
  if (pipe(ends) != 0) return {};
  if (reader == Reader::gone) close(ends[0]);
  const pid_t child = fork();
  if (child == 0) {
    if (reader == Reader::reads) close(ends[0]);
    print_in_child(ends[1], open("/dev/null", O_RDONLY), print);
  }
  close(ends[1]);
  return finish(child, reader == Reader::reads ? ends[0] : -1);
}

// The rows a terminal shows for the bytes, from its first row on. Like the
// common terminals it wraps late: a character in the last column leaves the
// cursor there until the next character is due.
std::vector<std::string> screen_rows(const std::string& bytes, std::size_t width) {
  std::vector<std::string> rows(1);
  std::size_t row = 0;
  std::size_t column = 0;
  bool wrap_pending = false;
  const auto next_row = [&] {
    if (++row == rows.size()) rows.emplace_back();
  };
  for (const char character : bytes) {
    if (character == '\r') {
      column = 0;
      wrap_pending = false;
    } else if (character == '\n') {
      next_row();
      wrap_pending = false;
    } else {
      if (wrap_pending) {
        next_row();
        column = 0;
        wrap_pending = false;
      }
      if (rows[row].size() <= column) rows[row].resize(column + 1, ' ');
      rows[row][column] = character;
      if (column + 1 == width) {
        wrap_pending = true;
      } else {
        ++column;
      }
    }
  }
  return rows;
}

std::string run_of(char character, std::size_t length) {
  return std::string(length, character);
}

TEST(PosixConsole, ATerminalIsTheConsoleAndAPipeIsNot) {
  const Printing nothing = [](Console&) {};
  const ChildRun on_terminal = run_on_terminal(80, true, nothing);
  ASSERT_TRUE(on_terminal.finished);
  EXPECT_TRUE(on_terminal.output_is_console);
  EXPECT_TRUE(on_terminal.input_is_console);
  EXPECT_EQ(on_terminal.bytes, "");  // nothing of its own at start or end

  const ChildRun input_redirected = run_on_terminal(80, false, nothing);
  EXPECT_TRUE(input_redirected.output_is_console);
  EXPECT_FALSE(input_redirected.input_is_console);

  const ChildRun on_pipe = run_on_pipe(Reader::reads, nothing);
  ASSERT_TRUE(on_pipe.finished);
  EXPECT_FALSE(on_pipe.output_is_console);
}

// 85 characters, 75 more and one: on an 80-column display the first text
// leaves the column at 5, so the second just fits and fills the row, and the
// third goes to the next row. Redirected, the column goes on counting: 85,
// then a line end, 75, and the third still fits.
void print_three_texts(Console& console) {
  console.print_text(run_of('a', 85));
  console.print_text(run_of('b', 75));
  console.print_text("c");
  console.print_line("");
  console.flush();  // as a run flushes its report
}

TEST(PosixConsole, LongTextContinuesOnTheNextRowAndPlacementFollowsTheRows) {
  const ChildRun run = run_on_terminal(80, true, print_three_texts);
  ASSERT_TRUE(run.finished);
  EXPECT_EQ(run.bytes, run_of('a', 85) + run_of('b', 75) + "\r\nc\r\n");
  EXPECT_EQ(screen_rows(run.bytes, 80),
            (std::vector<std::string>{run_of('a', 80), run_of('a', 5) + run_of('b', 75), "c", ""}));
}

TEST(PosixConsole, RedirectedOutputCountsTheWholeLine) {
  const ChildRun run = run_on_pipe(Reader::reads, print_three_texts);
  ASSERT_TRUE(run.finished);
  EXPECT_EQ(run.bytes, run_of('a', 85) + "\r\n" + run_of('b', 75) + "c\r\n");
}

TEST(PosixConsole, UnknownTerminalWidthCountsAs80) {
  const ChildRun run = run_on_terminal(0, true, print_three_texts);
  ASSERT_TRUE(run.finished);
  EXPECT_EQ(run.bytes, run_of('a', 85) + run_of('b', 75) + "\r\nc\r\n");
}

TEST(PosixConsole, FullRowAndLineEndLeaveNoEmptyRow) {
  const ChildRun run = run_on_terminal(80, true, [](Console& console) {
    console.print_line(run_of('a', 80));
    console.print_line("next");
  });
  ASSERT_TRUE(run.finished);
  EXPECT_EQ(run.bytes, run_of('a', 80) + "\r\nnext\r\n");
  EXPECT_EQ(screen_rows(run.bytes, 80), (std::vector<std::string>{run_of('a', 80), "next", ""}));
}

TEST(PosixConsole, FortyColumnsDecidePlacement) {
  const ChildRun run = run_on_terminal(40, true, [](Console& console) {
    console.print_text(run_of('a', 85));  // rows of 40, 40 and 5
    console.print_number_line(500);       // " 500 " fits after 5
    console.print_text(run_of('b', 36));
    console.print_text(run_of('c', 5));  // 4 left: to the next row
    console.print_line("");
  });
  ASSERT_TRUE(run.finished);
  EXPECT_EQ(run.bytes, run_of('a', 85) + " 500 \r\n" + run_of('b', 36) + "\r\nccccc\r\n");
  EXPECT_EQ(screen_rows(run.bytes, 40),
            (std::vector<std::string>{run_of('a', 40), run_of('a', 40), "aaaaa 500 ",
                                      run_of('b', 36), "ccccc", ""}));
}

TEST(PosixConsole, ClosedPipeIsIgnored) {
  const ChildRun run = run_on_pipe(Reader::gone, [](Console& console) {
    console.print_line("Tarvolt v1.0");
    console.print_number_line(3);
  });
  EXPECT_TRUE(run.finished);
}

}  // namespace
}  // namespace tarvolt::platform
