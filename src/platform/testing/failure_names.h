/*
 * Turns a Failure into the name of its enumerator, so that a failed check shows a word instead of
 * a number. PrintTo is found through the namespace of Failure, so it has to stay in that
 * namespace. FaultyHost::output_failure gives the same strings as its text, so a changed name
 * shows there too.
 */
#pragma once

#include <ostream>

#include "platform/host.h"

namespace tarvolt::platform {

// Failures by name in the messages of failed checks.
inline const char* failure_name(Failure failure) {
  // There is no default label, so a compiler that checks switches over enums can point out an
  // enumerator without a name here.
  switch (failure) {
    case Failure::none:
      return "none";
    case Failure::not_found:
      return "not_found";
    case Failure::path_not_found:
      return "path_not_found";
    case Failure::link_loop:
      return "link_loop";
    case Failure::access_denied:
      return "access_denied";
    case Failure::sharing_violation:
      return "sharing_violation";
    case Failure::write_protected:
      return "write_protected";
    case Failure::disk_full:
      return "disk_full";
    case Failure::directory_full:
      return "directory_full";
    case Failure::too_many_files:
      return "too_many_files";
    case Failure::no_such_unit:
      return "no_such_unit";
    case Failure::out_of_paper:
      return "out_of_paper";
    case Failure::not_ready:
      return "not_ready";
    case Failure::unknown_medium:
      return "unknown_medium";
    case Failure::device_timeout:
      return "device_timeout";
    case Failure::write_fault:
      return "write_fault";
    case Failure::device_fault:
      return "device_fault";
    case Failure::out_of_memory:
      return "out_of_memory";
    case Failure::other:
      return "other";
  }
  // Reached when the value matches none of the cases, such as a number cast to Failure.
  return "?";
}

// GoogleTest prints a failure by this name.
inline void PrintTo(Failure failure, std::ostream* out) {  // NOLINT(readability-identifier-naming)
  *out << failure_name(failure);
}

}  // namespace tarvolt::platform
