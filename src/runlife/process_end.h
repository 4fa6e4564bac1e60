#pragma once

#include "channels/channels.h"
#include "channels/console.h"
#include "errors/raise_error.h"
#include "platform/host.h"

namespace tarvolt {

// Return codes. A run that ends in the failure notice says so to its caller.
inline constexpr int normal_end_code = 0;
inline constexpr int failed_run_code = 1;
inline constexpr int usage_error_code = 2;
inline constexpr int error_report_code = 255;

// Says on standard error that standard output could not be written, when a
// write to it failed; gives whether one did.
bool tell_output_failure(platform::Host& host) noexcept;

// Every end of the process goes through here: the open channels closed with
// their output written, the end prompt after a reported error on a console,
// a line on standard error when standard output failed, and the exit with
// the return code.
class ProcessEnd {
 public:
  explicit ProcessEnd(platform::Host& host) : host_(host) {}

  // From here on errors that no handler takes get the default report, and
  // the end closes the channels.
  void begin_run(Channels& channels, Console& console);

  // A failure before the run is under way: its text, then the end.
  [[noreturn]] void fail_start_up(ErrorCode code);
  // An error that no handler took: the default report, then the end.
  [[noreturn]] void report_error(const RunError& raised);
  [[noreturn]] void end_run();
  [[noreturn]] void end_process(int return_code);

 private:
  void write_default_report(const RunError& raised);
  void close_channels();
  bool end_prompt_due() const;
  void end_prompt();

  platform::Host& host_;
  Channels* channels_ = nullptr;
  Console* console_ = nullptr;
  ErrorCode current_error_ = 0;
  int return_code_ = normal_end_code;
};

}  // namespace tarvolt
