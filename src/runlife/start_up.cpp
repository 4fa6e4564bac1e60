#include "runlife/start_up.h"

#include <cstdlib>
#include <memory>
#include <new>

#include "errors/error_codes.h"
#include "runlife/cause_line.h"
#include "runlife/process_end.h"
#include "update/update_run.h"

namespace tarvolt {

namespace {

// Everything a run holds, alive until the process ends. Making it takes no
// memory beyond its own; reserve() then takes the room that reading needs.
struct RunMemory {
  explicit RunMemory(platform::Host& host) : channels(host, temporaries), console(host) {}

  void reserve() {
    channels.reserve();
    channels.read_ahead();
    data.item_buffer.reserve(max_text_length);
  }

  TextStore store;
  TextStore temporaries;
  Channels channels;
  Console console;
  UpdateData data;
};

// Had with malloc, since the nothrow forms of new throw and catch inside, and
// throwing may need the very memory that has run out.
struct ReleaseRunMemory {
  void operator()(RunMemory* memory) const {
    memory->~RunMemory();
    std::free(memory);  // NOLINT(cppcoreguidelines-no-malloc)
  }
};
using RunMemoryHandle = std::unique_ptr<RunMemory, ReleaseRunMemory>;

RunMemoryHandle make_run_memory(platform::Host& host) {
  void* const room = std::malloc(sizeof(RunMemory));  // NOLINT(cppcoreguidelines-no-malloc)
  if (room == nullptr) return nullptr;
  return RunMemoryHandle(new (room) RunMemory(host));
}

void echo_no87(platform::Host& host) {
  const std::optional<std::string_view> value = host.environment("NO87");
  if (!value) return;
  const std::size_t first = value->find_first_not_of(' ');
  if (first == std::string_view::npos) return;
  host.write_output(value->substr(first));
  host.write_output("\r\n");
}

}  // namespace

// How start-up maps onto this host, step by step:
// - system version, data area, memory block and stack: a process of either
//   host has a flat address space and no system version to check. All the storage of
//   the run is had here, without throwing, since throwing itself may need
//   memory; storage that cannot be had ends the start in "Out of memory".
// - floating point is the host's whether or not NO87 asks for emulation; a
//   value of NO87 is echoed all the same.
// - the break keys get a handler that does nothing; a closed output pipe and
//   a file-size limit become failed writes instead of ending the process.
// - the division and device traps are explicit checks: a counter converted
//   to an index is range-checked, and device faults arrive as host failures
//   that the channels sort into their errors.
// - the break-check setting has no counterpart. Nothing that start-up changes
//   outlives the process, and what the host changes for a run (the terminal
//   for the key prompt, the mode of a console) it puts back itself, so the
//   end has nothing to restore.
void start_up(platform::Host& host) {
  ProcessEnd ending(host);
  echo_no87(host);
  host.install_signal_handlers();
  const RunMemoryHandle memory = make_run_memory(host);
  if (!memory) ending.fail_start_up(error::startup_out_of_memory);
  try {
    memory->reserve();
  } catch (const std::bad_alloc&) {
    ending.fail_start_up(error::startup_out_of_memory);
  }

  ending.begin_run(memory->channels, memory->console);
  bool completed = false;
  try {
    UpdateContext run{memory->channels, memory->console, memory->store, memory->temporaries,
                      memory->data};
    completed = update_run(run);
  } catch (const RunError& raised) {
    ending.report_error(raised);
  }
  if (completed) ending.end_run();
  const FailureRecord& failure = memory->channels.last_failure();
  write_cause(host, failure, RunError{failure.code, failure.site});
  ending.end_process(failed_run_code);
}

}  // namespace tarvolt
