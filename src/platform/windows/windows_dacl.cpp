/*
 * Carries a file's access list from one handle to another: take_from fills security_, and give_to
 * then applies it, doing nothing while it is null.
 */
#include "platform/windows/windows_dacl.h"

#include "platform/windows/windows_failure.h"
#include "platform/windows/windows_files.h"

namespace tarvolt::platform {

Dacl::~Dacl() {
  LocalFree(security_);
}

Failure Dacl::take_from(const WindowsCalls& calls, HANDLE handle) {
  if (calls.get_dacl(handle, &security_) != 0) return Failure::none;
  // Both give_to and the destructor go by this pointer, so a failed read must leave it null.
  security_ = nullptr;
  const DWORD error = GetLastError();
  return unsupported(error) ? Failure::none : failure_of(error);
}

Failure Dacl::give_to(const WindowsCalls& calls, HANDLE handle) const {
  BOOL present = FALSE;
  BOOL defaulted = FALSE;
  PACL dacl = nullptr;
  SECURITY_DESCRIPTOR_CONTROL control = 0;
  DWORD revision = 0;
  if (security_ == nullptr ||
      GetSecurityDescriptorDacl(security_, &present, &dacl, &defaulted) == 0 || present == 0 ||
      GetSecurityDescriptorControl(security_, &control, &revision) == 0) {
    return Failure::none;
  }
  // Protection from inheritance is kept in the descriptor's control bits, not in the ACL, so it
  // has to be passed as a flag of its own.
  const SECURITY_INFORMATION which =
      DACL_SECURITY_INFORMATION |
      ((control & SE_DACL_PROTECTED) != 0 ? PROTECTED_DACL_SECURITY_INFORMATION
                                          : UNPROTECTED_DACL_SECURITY_INFORMATION);
  if (calls.set_dacl(handle, which, dacl) != 0) return Failure::none;
  const DWORD error = GetLastError();
  return unsupported(error) ? Failure::none : failure_of(error);
}

}  // namespace tarvolt::platform
