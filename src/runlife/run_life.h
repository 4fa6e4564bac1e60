#pragma once

#include <memory>

#include "channels/channels.h"
#include "channels/console.h"
#include "channels/text_store.h"
#include "platform/host.h"
#include "runlife/raise_error.h"
#include "update/update_run.h"

namespace tarvolt {

// Return codes. A run that ends in the failure notice says so to its caller.
inline constexpr int normal_end_code = 0;
inline constexpr int failed_run_code = 1;
inline constexpr int error_report_code = 255;

// The life of the process: start-up, the one update run, and every end.
// Where a raised error lands decides what it does: before the run is under
// way it takes the start-up failure form, inside the update run its handler
// takes it, and anywhere else it gets the default report.
class RunLife {
 public:
  explicit RunLife(platform::Host& host);
  ~RunLife();
  RunLife(const RunLife&) = delete;
  RunLife& operator=(const RunLife&) = delete;

  [[noreturn]] void start_up();
  [[noreturn]] void end_run();
  [[noreturn]] void end_process(int return_code);

 private:
  void set_up();
  void echo_no87();
  [[noreturn]] void fail_start_up(ErrorCode code);
  [[noreturn]] void report_error(const RunError& raised);
  void write_default_report(const RunError& raised);
  void close_channels();
  bool end_prompt_due() const;
  void end_prompt();

  platform::Host& host_;
  std::unique_ptr<TextStore> store_;
  std::unique_ptr<TextStore> temporaries_;
  std::unique_ptr<Channels> channels_;
  std::unique_ptr<UpdateData> data_;
  std::unique_ptr<Console> console_;
  bool run_under_way_ = false;
  ErrorCode current_error_ = 0;
  int return_code_ = normal_end_code;
};

// The entry of the process.
[[noreturn]] void start_up(platform::Host& host);

}  // namespace tarvolt
