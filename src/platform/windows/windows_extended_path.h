#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace tarvolt::platform {

// A path in the \\?\ form reaches the file system as it is, whatever its
// length, where a plain one is refused from MAX_PATH characters on by a
// Windows that does not take long paths. That form is never normalised, so
// the host builds it from names that need no normalising. These throw
// std::bad_alloc when memory runs out.

// "C:\DIR" as "\\?\C:\DIR" and "\\SERVER\SHARE" as "\\?\UNC\SERVER\SHARE";
// a path already in the \\?\ or \\.\ form stays as it is.
std::wstring extended_form(std::wstring_view full_path);

// The plain form of a full path, as GetCurrentDirectoryW gives it, for
// comparing: "\\?\C:\DIR" as "C:\DIR", "\\?\UNC\SERVER\SHARE" as
// "\\SERVER\SHARE"; any other path stays as it is.
std::wstring plain_form(std::wstring_view full_path);

// The names of a canonical path below its drive's root, taken as Windows
// takes a plain path: either slash separates them, an empty name counts for
// nothing, a name loses a closing full stop, and the last one its closing
// full stops and blanks as well.
std::vector<std::wstring> names_below_root(std::wstring_view rest);

}  // namespace tarvolt::platform
