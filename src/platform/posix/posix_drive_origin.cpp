#include <sys/stat.h>

#include <cerrno>
#include <climits>

#include "platform/out_of_memory.h"
#include "platform/plain_ascii.h"
#include "platform/posix/posix_host.h"

namespace tarvolt::platform {

namespace {

using Found = DriveOrigin::Found;

// What stat makes of a root, asked again now that the drive is found
// missing, so the system's words are those of this look.
void look(const PosixCalls& calls, const char* directory, DriveOrigin& origin) {
  struct stat status {};
  if (calls.stat(directory, &status) == 0) {
    origin.found = S_ISDIR(status.st_mode) ? Found::directory : Found::no_directory;
    return;
  }
  const int error = errno;
  origin.found = error == ENOENT ? Found::nothing : Found::unreachable;
  if (error == ENOENT) return;
  if (const char* words = calls.strerror(error))
    origin.words = plain_ascii(std::string_view(words));
}

DriveOrigin origin_of(const PosixCalls& calls, char drive) {
  DriveOrigin origin;
  origin.variable = std::string("TARVOLT_DRIVE_") + drive;
  const char* value = calls.getenv(origin.variable.c_str());
  if (value != nullptr && *value != '\0') {
    origin.value = plain_ascii(std::string_view(value));
    look(calls, value, origin);
    return origin;
  }
  if (drive != 'C') return origin;
  origin.stand_in = "the working directory";
  std::array<char, PATH_MAX> buffer{};
  if (calls.getcwd(buffer.data(), buffer.size()) != nullptr) {
    look(calls, buffer.data(), origin);
  } else if (errno != ENOENT) {
    origin.found = Found::unreachable;
    if (const char* words = calls.strerror(errno))
      origin.words = plain_ascii(std::string_view(words));
  }
  return origin;
}

}  // namespace

std::optional<DriveOrigin> PosixHost::drive_origin(char drive) {
  return unless_out_of_memory(std::optional<DriveOrigin>(),
                              [&] { return std::optional<DriveOrigin>(origin_of(calls_, drive)); });
}

}  // namespace tarvolt::platform
