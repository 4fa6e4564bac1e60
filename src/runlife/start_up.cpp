#include "runlife/start_up.h"

#include <memory>
#include <new>

#include "runlife/error_codes.h"
#include "runlife/process_end.h"
#include "update/update_run.h"

namespace tarvolt {

namespace {

// Everything a run holds, alive until the process ends.
struct RunMemory {
  explicit RunMemory(platform::Host& host) : channels(host, temporaries) {}

  TextStore store;
  TextStore temporaries;
  Channels channels;
  UpdateData data;
};

void echo_no87(platform::Host& host) {
  const auto value = host.environment("NO87");
  if (!value) return;
  const auto first = value->find_first_not_of(' ');
  if (first == Text::npos) return;
  host.write_output(value->substr(first) + "\r\n");
}

}  // namespace

// How start-up maps onto this host, step by step:
// - system version, data area, memory block and stack: a POSIX process has a
//   flat address space and no system version to check; working storage that
//   cannot be had still ends the start in "Out of memory".
// - floating point is the host's whether or not NO87 asks for emulation; a
//   value of NO87 is echoed all the same.
// - the break keys get a handler that does nothing; a closed output pipe and
//   a file-size limit become failed writes instead of ending the process.
// - the division and device traps are explicit checks: a counter converted
//   to an index is range-checked, and device faults arrive as host failures
//   that the channels sort into their errors.
// - the break-check setting has no counterpart. Nothing that start-up changes
//   outlives the process, and the key prompt puts the terminal back itself,
//   so the end has nothing to restore.
void start_up(platform::Host& host) {
  ProcessEnd ending(host);
  std::unique_ptr<RunMemory> memory;
  std::unique_ptr<Console> console;
  try {
    echo_no87(host);
    host.install_signal_handlers();
    memory = std::make_unique<RunMemory>(host);
    console = std::make_unique<Console>(host);
  } catch (const RunError& raised) {
    ending.fail_start_up(raised.code);
  } catch (const std::bad_alloc&) {
    ending.fail_start_up(error::startup_out_of_memory);
  }

  ending.begin_run(memory->channels, *console);
  bool completed = false;
  try {
    UpdateContext run{memory->channels, *console, memory->store, memory->data};
    completed = update_run(run);
  } catch (const RunError& raised) {
    ending.report_error(raised);
  }
  if (completed) ending.end_run();
  ending.end_process(failed_run_code);
}

}  // namespace tarvolt
