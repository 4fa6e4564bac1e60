#include "platform/posix_host.h"
#include "runlife/start_up.h"

int main() {
  tarvolt::platform::PosixHost host;
  tarvolt::start_up(host);
}
