#include "runlife/run_life.h"

#include <cstdlib>
#include <new>

#include "runlife/default_report.h"
#include "runlife/error_codes.h"
#include "runlife/message_table.h"

namespace tarvolt {

RunLife::RunLife(platform::Host& host) : host_(host) {}

RunLife::~RunLife() = default;

// What start-up does on this host, step by step:
// - system version, data area, memory block and stack: a POSIX process has a
//   flat address space and no version to check, so there is nothing to ask;
//   working storage that cannot be had still ends in "Out of memory".
// - floating point is the host's whether or not NO87 asks for emulation; the
//   value of NO87 is echoed all the same.
// - the break keys get a handler that does nothing; a closed output pipe and
//   a file-size limit become failed writes.
// - the division and device traps are explicit checks: converting a counter
//   to an index checks its range, and device faults arrive as host failures
//   that the channels sort into their errors.
// - the break-check setting has no counterpart. Nothing that start-up changes
//   outlives the process, and the key prompt puts the terminal back itself,
//   so there is nothing to restore at the end.
void RunLife::set_up() {
  echo_no87();
  host_.install_signal_handlers();
  store_ = std::make_unique<TextStore>();
  temporaries_ = std::make_unique<TextStore>();
  channels_ = std::make_unique<Channels>(host_, *temporaries_);
  data_ = std::make_unique<UpdateData>();
  console_ = std::make_unique<Console>(host_);
}

void RunLife::echo_no87() {
  const auto value = host_.environment("NO87");
  if (!value) return;
  const auto first = value->find_first_not_of(' ');
  if (first == Text::npos) return;
  host_.write_output(value->substr(first) + "\r\n");
}

void RunLife::start_up() {
  try {
    set_up();
  } catch (const RunError& raised) {
    fail_start_up(raised.code);
  } catch (const std::bad_alloc&) {
    fail_start_up(error::startup_out_of_memory);
  }

  run_under_way_ = true;
  bool completed = false;
  try {
    UpdateContext run{*channels_, *console_, *store_, *data_};
    completed = update_run(run);
  } catch (const RunError& raised) {
    report_error(raised);
  }
  if (completed) end_run();
  end_process(failed_run_code);
}

void RunLife::end_run() {
  current_error_ = 0;
  end_process(normal_end_code);
}

void RunLife::end_process(int return_code) {
  return_code_ = return_code;
  if (run_under_way_) close_channels();
  if (end_prompt_due()) end_prompt();
  run_under_way_ = false;
  host_.exit_process(return_code_);
  std::abort();  // exit_process does not come back
}

void RunLife::fail_start_up(ErrorCode code) {
  host_.write_output(startup_failure_text(code));
  // Every start-up failure ends with 255: a start that failed is no success.
  end_process(error_report_code);
}

void RunLife::report_error(const RunError& raised) {
  write_default_report(raised);
  end_process(error_report_code);
}

void RunLife::write_default_report(const RunError& raised) {
  current_error_ = full_code(raised.code);
  return_code_ = error_report_code;
  host_.write_output(default_report(raised));
}

void RunLife::close_channels() {
  // A channel that fails to close is released all the same, so the next
  // round meets only the channels that remain.
  for (;;) {
    try {
      channels_->close_all_channels();
      return;
    } catch (const RunError& raised) {
      write_default_report(raised);
    }
  }
}

bool RunLife::end_prompt_due() const {
  const ErrorCode kind = error_class(current_error_);
  const bool reported = current_error_ != 0 && (kind == numbered_class || kind == fatal_class);
  return reported && console_ && console_->input_is_console() && console_->output_is_console();
}

void RunLife::end_prompt() {
  host_.write_output(Text("\r\n").append(message_text(fragment::end_prompt)));
  host_.pause_briefly();
  host_.flush_keyboard();
  host_.read_key();
  host_.flush_keyboard();
  host_.write_output("\r\n");
}

void start_up(platform::Host& host) {
  RunLife life(host);
  life.start_up();
}

}  // namespace tarvolt
