// console_mode_probe PROGRAM ARGUMENTS...
//
// Runs PROGRAM on this process's own console once for each ARGUMENTS (the
// whole rest of its command line; "" for none), and prints one line for each:
//
//   probe [ARGUMENTS] exit CODE, output mode BEFORE -> AFTER
//
// with the console mode of standard output before and after, in hex. The
// mode is set back to the first one before each run, so that a run that
// leaves it changed shows even after another that did the same. Ends with 77
// when standard output is no console: there is nothing to look at then.
#include <windows.h>

#include <cstdio>
#include <string>

namespace {

constexpr int no_console = 77;

void say(const std::string& text) {
  DWORD written = 0;
  WriteFile(GetStdHandle(STD_OUTPUT_HANDLE), text.data(), static_cast<DWORD>(text.size()), &written,
            nullptr);
}

std::string hex(DWORD value) {
  char digits[16];
  std::snprintf(digits, sizeof digits, "0x%lx", static_cast<unsigned long>(value));
  return digits;
}

// The exit code of PROGRAM run with `arguments`, on the console of this process.
std::string run(const std::string& program, const std::string& arguments) {
  std::string command_line = "\"" + program + "\"";
  if (!arguments.empty()) command_line += " " + arguments;
  STARTUPINFOA startup{};
  startup.cb = sizeof startup;
  PROCESS_INFORMATION process{};
  if (CreateProcessA(nullptr, command_line.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr,
                     &startup, &process) == 0) {
    return "not started (error " + std::to_string(GetLastError()) + ")";
  }
  WaitForSingleObject(process.hProcess, INFINITE);
  DWORD code = 0;
  GetExitCodeProcess(process.hProcess, &code);
  CloseHandle(process.hThread);
  CloseHandle(process.hProcess);
  return std::to_string(code);
}

}  // namespace

int main(int argc, char* argv[]) {
  HANDLE output = GetStdHandle(STD_OUTPUT_HANDLE);
  DWORD first = 0;
  if (argc < 2 || GetConsoleMode(output, &first) == 0) {
    std::fputs("console_mode_probe: standard output is no console\n", stderr);
    return no_console;
  }
  for (int i = 2; i < argc; ++i) {
    SetConsoleMode(output, first);
    const std::string code = run(argv[1], argv[i]);
    DWORD after = 0;
    GetConsoleMode(output, &after);
    say("\r\nprobe [" + std::string(argv[i]) + "] exit " + code + ", output mode " + hex(first) +
        " -> " + hex(after) + "\r\n");
  }
  return 0;
}
