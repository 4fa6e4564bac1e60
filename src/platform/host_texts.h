#pragma once

#include <string_view>

namespace tarvolt::platform {

// What the usage says differently on each host: how its lines end, how it
// names the files in its examples, and where its documents lie.
struct HostTexts {
  std::string_view line_end;
  // Where drive C: lies in the examples.
  std::string_view drive_place;
  // The greeting file and the name list on that drive, as the host names them.
  std::string_view greeting_file;
  std::string_view name_list;
  std::string_view missing_file_words;  // the system's own, for a file that is not there
  std::string_view drives;              // how the drives are found, lines ended by LF
  std::string_view documents;           // where TARVOLT.TXT and the manual lie, likewise
};

const HostTexts& host_texts();

}  // namespace tarvolt::platform
