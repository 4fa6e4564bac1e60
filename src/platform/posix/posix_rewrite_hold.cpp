#include "platform/posix/posix_rewrite_hold.h"

namespace tarvolt::platform {

namespace {

// Every signal whose default action ends the process, but those the program
// takes itself (the break keys, a closed pipe, a file-size limit), and the
// faults of the program's own making, which the kernel delivers whether
// held or not.
sigset_t ending_signals() {
  sigset_t set;
  sigemptyset(&set);
  for (const int signal :
       {SIGHUP, SIGTERM, SIGUSR1, SIGUSR2, SIGALRM, SIGVTALRM, SIGPROF, SIGIO, SIGPWR, SIGXCPU}) {
    sigaddset(&set, signal);
  }
#ifdef SIGSTKFLT
  sigaddset(&set, SIGSTKFLT);
#endif
  for (int signal = SIGRTMIN; signal <= SIGRTMAX; ++signal) sigaddset(&set, signal);
  return set;
}

}  // namespace

void RewriteHold::begin(const PosixCalls& calls) {
  if (depth_++ > 0) return;
  const sigset_t held = ending_signals();
  // Should the mask not change, the signals act at once as they always did.
  held_ = calls.sigprocmask(SIG_BLOCK, &held, &before_) == 0;
}

void RewriteHold::end(const PosixCalls& calls) {
  if (depth_ == 0 || --depth_ > 0 || !held_) return;
  calls.sigprocmask(SIG_SETMASK, &before_, nullptr);
  held_ = false;
}

}  // namespace tarvolt::platform
