#include "runlife/process_end.h"

#include <cstdlib>
#include <new>
#include <optional>
#include <string>

#include "runlife/cause_line.h"
#include "runlife/default_report.h"
#include "runlife/message_table.h"

namespace tarvolt {

bool tell_output_failure(platform::Host& host) noexcept {
  try {
    const std::optional<std::string> words = host.output_failure();
    if (!words) return false;
    host.write_error("tarvolt: standard output: " + *words + "\n");
  } catch (const std::bad_alloc&) {
    host.write_error("tarvolt: standard output could not be written\n");
  }
  return true;
}

void ProcessEnd::begin_run(Channels& channels, Console& console) {
  channels_ = &channels;
  console_ = &console;
}

void ProcessEnd::fail_start_up(ErrorCode code) {
  host_.write_output(startup_failure_text(code).view());
  write_start_cause(host_, code);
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
  return_code_ = return_code;
  if (channels_ != nullptr) close_channels();
  if (console_ != nullptr) console_->flush();
  if (end_prompt_due()) end_prompt();
  channels_ = nullptr;
  // The file was rewritten all the same: the return code says so, the line why
  // the report is missing.
  tell_output_failure(host_);
  host_.exit_process(return_code_);
  std::abort();  // exit_process does not come back
}

void ProcessEnd::write_default_report(const RunError& raised) {
  current_error_ = full_code(raised.code);
  return_code_ = error_report_code;
  if (console_ != nullptr) console_->flush();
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
