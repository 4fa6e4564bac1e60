/*
 * Brings the process to its end by one path: the error, if there is one, is printed, then
 * end_process closes the channels, asks for a key where that is due and exits through the host.
 * current_error_ and return_code_ carry the outcome along that path. Without an earlier begin_run
 * no channel is closed and no prompt appears.
 */
#include "runlife/process_end.h"

#include <cstdlib>

#include "runlife/cause_line.h"
#include "runlife/default_report.h"
#include "runlife/message_table.h"

namespace tarvolt {

void ProcessEnd::begin_run(Channels& channels, const Console& console) {
  channels_ = &channels;
  console_ = &console;
}

void ProcessEnd::fail_start_up(ErrorCode code) {
  host_.write_output(startup_failure_text(code).view());
  // A start that failed is no success, whatever the failure.
  end_process(error_report_code);
}

void ProcessEnd::report_error(const RunError& raised) {
  write_default_report(raised);
  end_process(error_report_code);
}

void ProcessEnd::end_run() {
  current_error_ = 0;
  end_process(normal_end_code);
}

void ProcessEnd::end_process(int return_code) {
  // Stored before the channels close, because a failing close overwrites it: an end begun with 0
  // then exits with 255. The prompt is decided after closing for the same reason.
  return_code_ = return_code;
  if (channels_ != nullptr) close_channels();
  if (end_prompt_due()) end_prompt();
  channels_ = nullptr;
  host_.exit_process(return_code_);
  std::abort();  // exit_process does not come back
}

void ProcessEnd::write_default_report(const RunError& raised) {
  // Zero stands for no error; even a raised 0 stays apart from it, as it becomes 0x1000.
  current_error_ = full_code(raised.code);
  return_code_ = error_report_code;
  host_.write_output(default_report(raised).view());
  if (channels_ != nullptr) {
    write_cause(host_, channels_->last_failure(), raised);
  } else {
    write_cause(host_, FailureRecord{}, raised);
  }
}

void ProcessEnd::close_channels() {
  // A channel that fails to close is released all the same, so each new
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

bool ProcessEnd::end_prompt_due() const {
  if (current_error_ == 0 || console_ == nullptr) return false;
  const ErrorCode kind = error_class(current_error_);
  return (kind == numbered_class || kind == fatal_class) && console_->input_is_console() &&
         console_->output_is_console();
}

void ProcessEnd::end_prompt() {
  ReportBytes prompt;
  prompt.append("\r\n");
  prompt.append(message_text(fragment::end_prompt));
  host_.write_output(prompt.view());
  host_.pause_briefly();
  // Flushed ahead of the read so that keys typed earlier do not answer the prompt.
  host_.flush_keyboard();
  host_.read_key();
  host_.flush_keyboard();
  host_.write_output("\r\n");
}

}  // namespace tarvolt
