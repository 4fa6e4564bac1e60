/*
 * Hands out one PosixHost, built on the first call.
 */
#include "platform/make_host.h"

#include "platform/posix/posix_host.h"

namespace tarvolt::platform {

Host& make_host() {
  static PosixHost host;
  return host;
}

}  // namespace tarvolt::platform
