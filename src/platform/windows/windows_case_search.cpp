#include "platform/windows/windows_case_search.h"

#include <optional>
#include <string_view>

#include "platform/windows/windows_failure.h"

namespace tarvolt::platform {

namespace {

bool is_missing(DWORD error) {
  return error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND;
}

// Any other failure is left for the opening to meet and tell.
bool missing(const WindowsCalls& calls, const std::wstring& path) {
  return calls.get_file_attributes(path.c_str()) == INVALID_FILE_ATTRIBUTES &&
         is_missing(GetLastError());
}

wchar_t upper(wchar_t c) {
  return c >= L'a' && c <= L'z' ? static_cast<wchar_t>(c - L'a' + L'A') : c;
}

// ASCII letters alike in either case, as the canonical path has them.
bool same_ignoring_case(std::wstring_view a, std::wstring_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (upper(a[i]) != upper(b[i])) return false;
  }
  return true;
}

// The entry of a listing that stands for `wanted` so far. "." and ".."
// never do, so that no path leaves its drive; the lowest of several keeps
// the choice apart from the order of the listing.
class Match {
 public:
  explicit Match(std::wstring_view wanted) : wanted_(wanted) {
    best_.reserve(MAX_PATH);  // room for any entry, so that the listing never throws
  }

  // Whether the listing can stop: an entry spelled as wanted is the one.
  bool consider(std::wstring_view name) {
    if (name == wanted_) {
      best_ = name;
      found_ = true;
      return true;
    }
    if (name != L"." && name != L".." && same_ignoring_case(name, wanted_) &&
        (!found_ || name < best_)) {
      best_ = name;
      found_ = true;
    }
    return false;
  }

  [[nodiscard]] std::optional<std::wstring> result() const {
    if (!found_) return std::nullopt;
    return best_;
  }

 private:
  std::wstring_view wanted_;
  std::wstring best_;
  bool found_ = false;
};

// Nothing when no entry of `directory` stands for `wanted`.
Outcome<std::optional<std::wstring>> matching_entry(const WindowsCalls& calls,
                                                    const std::wstring& directory,
                                                    const std::wstring& wanted) {
  const std::wstring pattern = directory + L"\\*";
  Match match(wanted);
  WIN32_FIND_DATAW entry{};
  // The basic level leaves out the short names, which nothing here needs.
  HANDLE listing = calls.find_first_file(pattern.c_str(), FindExInfoBasic, &entry,
                                         FindExSearchNameMatch, nullptr, 0);
  if (listing == INVALID_HANDLE_VALUE) {
    const DWORD error = GetLastError();
    if (is_missing(error)) return {std::nullopt};
    return {std::nullopt, failure_of(error)};
  }
  DWORD error = NO_ERROR;
  while (!match.consider(entry.cFileName)) {
    if (calls.find_next_file(listing, &entry) == 0) {
      error = GetLastError();
      break;
    }
  }
  calls.find_close(listing);
  if (error != NO_ERROR && error != ERROR_NO_MORE_FILES) {
    return {std::nullopt, failure_of(error)};
  }
  return {match.result()};
}

std::wstring joined(std::wstring path, const std::vector<std::wstring>& names, std::size_t from) {
  for (std::size_t i = from; i < names.size(); ++i) {
    path += L'\\';
    path += names[i];
  }
  return path;
}

}  // namespace

Outcome<std::wstring> path_in_any_case(const WindowsCalls& calls, const std::wstring& root,
                                       const std::vector<std::wstring>& names) {
  std::wstring spelled = joined(root, names, 0);
  if (!missing(calls, spelled)) return {std::move(spelled)};
  std::wstring path = root;
  for (std::size_t i = 0; i < names.size(); ++i) {
    std::wstring next = path + L'\\' + names[i];
    if (missing(calls, next)) {
      const Outcome<std::optional<std::wstring>> entry = matching_entry(calls, path, names[i]);
      if (!entry.ok()) return {L"", entry.failure};
      if (!entry.value) return {joined(std::move(next), names, i + 1)};
      next = path + L'\\' + *entry.value;
    }
    path = std::move(next);
  }
  return {std::move(path)};
}

}  // namespace tarvolt::platform
