/*
 * Hands callers one shared, constant table of the texts used on Windows: line ending, file paths,
 * an error message and help wording.
 */
#include "platform/host_texts.h"

namespace tarvolt::platform {

const HostTexts& host_texts() {
  // Static, since the reference returned must outlive the call.
  static constexpr HostTexts texts{
      "\r\n",
      "D:\\BBS",
      "D:\\BBS\\SP\\CFG\\GREETING.SP",
      "D:\\BBS\\SP\\RUN\\NAME.DAT",
      "The system cannot find the file specified.",
      "Drives: drive X: is the folder named by TARVOLT_DRIVE_X, which must exist\n"
      "(an empty value counts as unset), or else the system's own drive X:.\n"
      "Names are found without regard to the case of letters.\n",
      "The operator's notes: TARVOLT.TXT, beside tarvolt.exe.\n",
  };
  return texts;
}

}  // namespace tarvolt::platform
