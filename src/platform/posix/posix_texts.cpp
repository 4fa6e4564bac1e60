/*
 * Supplies the host-specific wording and default paths as one constant table, shared by all
 * callers.
 */
#include "platform/host_texts.h"

namespace tarvolt::platform {

const HostTexts& host_texts() {
  // Filled by position, so the order must match the fields of HostTexts. Being static, it outlives
  // the returned reference.
  static constexpr HostTexts texts{
      "\n",
      "/srv/bbs",
      "/srv/bbs/sp/cfg/greeting.sp",
      "/srv/bbs/sp/run/name.dat",
      "No such file or directory",
      "Drives: drive X: is the directory named by TARVOLT_DRIVE_X, which must\n"
      "exist (an empty value counts as unset); drive C: is the working directory\n"
      "while TARVOLT_DRIVE_C is unset. Names are found without regard to the\n"
      "case of letters.\n",
      "The operator's notes: " TARVOLT_DOCDIR
      "/TARVOLT.TXT\n"
      "The manual page: man tarvolt\n",
  };
  return texts;
}

}  // namespace tarvolt::platform
