#include "platform/windows/windows_hidden_names.h"

namespace tarvolt::platform {

namespace {

constexpr std::size_t name_part = 32;
constexpr std::size_t digits = 16;
constexpr std::wstring_view hex_digits = L"0123456789abcdef";

// A run takes well under a second to write its file; one that has not
// written its file for this long is gone. In the 100 ns of a FILETIME.
constexpr ULONGLONG leftover_age = ULONGLONG{10} * 60 * 10'000'000;

ULONGLONG ticks(const FILETIME& time) {
  return ULONGLONG{time.dwHighDateTime} << 32U | time.dwLowDateTime;
}

ULONGLONG now(const WindowsCalls& calls) {
  FILETIME time{};
  calls.get_system_time(&time);
  return ticks(time);
}

// A directory or a reparse point (a link, a junction) under such a name is
// no file of a run's; neither is a file written since the run began. The
// old content kept during a commit keeps its own time, but a run beside
// this one that finds it gone puts its new content in the name instead.
bool is_leftover(const WIN32_FIND_DATAW& entry, ULONGLONG time) {
  const ULONGLONG written = ticks(entry.ftLastWriteTime);
  return (entry.dwFileAttributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT)) ==
             0 &&
         time > written && time - written > leftover_age;
}

}  // namespace

Failure unpredictable_name(const WindowsCalls& calls, const std::wstring& target,
                           std::wstring& name) {
  UCHAR random[digits / 2];
  if (calls.gen_random(nullptr, random, sizeof random, BCRYPT_USE_SYSTEM_PREFERRED_RNG) < 0) {
    return Failure::other;
  }
  const std::size_t slash = target.rfind(L'\\');
  name.assign(target, 0, slash + 1);
  name += L'.';
  name.append(target, slash + 1, name_part);
  name += L'.';
  for (const UCHAR byte : random) {
    name += hex_digits[byte >> 4];
    name += hex_digits[byte & 15];
  }
  return Failure::none;
}

bool is_hidden_name_for(std::wstring_view entry, std::wstring_view name) {
  const std::wstring_view part = name.substr(0, name_part);
  if (entry.size() != 1 + part.size() + 1 + digits || entry[0] != L'.' ||
      entry.substr(1, part.size()) != part || entry[1 + part.size()] != L'.') {
    return false;
  }
  return entry.substr(entry.size() - digits).find_first_not_of(hex_digits) ==
         std::wstring_view::npos;
}

void remove_leftovers(const WindowsCalls& calls, const std::wstring& target) {
  const std::size_t slash = target.rfind(L'\\');
  const std::wstring_view name = std::wstring_view(target).substr(slash + 1);
  // The pattern first, then the name of each leftover.
  std::wstring path;
  path.reserve(slash + 1 + hidden_name_room);
  path.assign(target, 0, slash + 1);
  path += L'.';
  path += name.substr(0, name_part);
  path += L".*";
  WIN32_FIND_DATAW entry{};
  HANDLE listing = calls.find_first_file(path.c_str(), FindExInfoBasic, &entry,
                                         FindExSearchNameMatch, nullptr, 0);
  if (listing == INVALID_HANDLE_VALUE) return;  // none, or none that can be seen
  const ULONGLONG time = now(calls);
  do {
    if (is_hidden_name_for(entry.cFileName, name) && is_leftover(entry, time)) {
      path.resize(slash + 1);
      path += entry.cFileName;
      calls.delete_file(path.c_str());
    }
  } while (calls.find_next_file(listing, &entry) != 0);
  calls.find_close(listing);
}

}  // namespace tarvolt::platform
