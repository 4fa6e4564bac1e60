/*
 * Keeps one process-wide count of rewrites under way, which a waiting thread polls between sleeps.
 */
#include "platform/windows/windows_rewrite_hold.h"

#include <atomic>

namespace tarvolt::platform {

namespace {

std::atomic<int> rewrites_under_way{0};

constexpr DWORD pause = 20;

}  // namespace

void begin_rewrite() {
  ++rewrites_under_way;
}

void end_rewrite() {
  --rewrites_under_way;
}

bool wait_for_rewrites(DWORD most) {
  for (DWORD waited = 0; rewrites_under_way > 0; waited += pause) {
    // A limit of 0 answers at once, without sleeping.
    if (waited >= most) return false;
    Sleep(pause);
  }
  return true;
}

}  // namespace tarvolt::platform
