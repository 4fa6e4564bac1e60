#pragma once

#include "platform/host.h"
#include "platform/windows/windows_calls.h"

namespace tarvolt::platform {

// The DACL of a file, as read from one handle and given to another; nothing
// where the file system keeps no security. Freed with LocalFree.
class Dacl {
 public:
  Dacl() = default;
  Dacl(const Dacl&) = delete;
  Dacl& operator=(const Dacl&) = delete;
  ~Dacl();

  Failure take_from(const WindowsCalls& calls, HANDLE handle);
  // Inherited entries stay inherited, from the same folder, unless the DACL
  // is protected from them.
  Failure give_to(const WindowsCalls& calls, HANDLE handle) const;

 private:
  PSECURITY_DESCRIPTOR security_ = nullptr;
};

}  // namespace tarvolt::platform
