#pragma once

#include <string>
#include <string_view>

#include "platform/host.h"
#include "platform/windows/windows_calls.h"

namespace tarvolt::platform {

// The longest hidden name beside a file: a full stop, at most 32 characters
// of the file's name, a full stop and 16 lower-case hexadecimal digits.
constexpr std::size_t hidden_name_room = 1 + 32 + 1 + 16;

// A hidden name beside the file `target` (a full path) that no one can know
// beforehand: others who may write to the directory could otherwise lay a
// file there under that name first. Built in `name`, whose room was made
// beforehand, so that it needs no memory.
Failure unpredictable_name(const WindowsCalls& calls, const std::wstring& target,
                           std::wstring& name);

// Whether `entry` is one of the hidden names that unpredictable_name() gives
// beside a file named `name`.
bool is_hidden_name_for(std::wstring_view entry, std::wstring_view name);

// Removes what earlier rewrites of `target` left beside it when they were
// ended in their last moments or could not remove a file: plain files under
// a hidden name of the target's that nothing has written for some minutes,
// so that no run still at work loses its file. Throws std::bad_alloc before
// it removes anything.
void remove_leftovers(const WindowsCalls& calls, const std::wstring& target);

}  // namespace tarvolt::platform
