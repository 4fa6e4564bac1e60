/*
 * Gives the program its one WindowsHost, made at the first call and shared by later ones.
 */
#include "platform/make_host.h"

#include "platform/windows/windows_host.h"

namespace tarvolt::platform {

Host& make_host() {
  static WindowsHost host;
  return host;
}

}  // namespace tarvolt::platform
