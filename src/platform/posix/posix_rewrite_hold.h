#pragma once

#include <csignal>

#include "platform/posix/posix_calls.h"

namespace tarvolt::platform {

// Holds back the signals that would end the process while a file is being
// rewritten, so that none of them can leave a half-made file beside it: they
// act as usual once the last hold ends. Holds nest; one thread.
class RewriteHold {
 public:
  void begin(const PosixCalls& calls);
  void end(const PosixCalls& calls);

 private:
  int depth_ = 0;
  bool held_ = false;
  sigset_t before_{};
};

}  // namespace tarvolt::platform
