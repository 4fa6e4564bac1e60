#include "platform/make_host.h"

#include <fcntl.h>
#include <io.h>

#include <cstdio>
#include <cstdlib>

#include "platform/windows/windows_host.h"

namespace tarvolt::platform {

namespace {

// The option reader of this C library names the program by the path it was
// started from, and its stream turns LF into CR LF; the usage and every
// other message name it "tarvolt" and end their lines in LF.
void name_the_program_in_messages() {
  static char name[] = "tarvolt";
  __argv[0] = name;  // NOLINT(cppcoreguidelines-pro-bounds-pointer-arithmetic)
  _setmode(_fileno(stderr), _O_BINARY);
}

}  // namespace

Host& make_host() {
  static WindowsHost host;
  static const bool named = (name_the_program_in_messages(), true);
  static_cast<void>(named);
  return host;
}

}  // namespace tarvolt::platform
