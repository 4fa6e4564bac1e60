#include "platform/posix_host.h"
#include "runlife/run_life.h"

int main() {
  tarvolt::platform::PosixHost host;
  tarvolt::start_up(host);
}
