#pragma once

#include <sys/types.h>

#include <string>
#include <string_view>

#include "platform/host.h"
#include "platform/posix/posix_calls.h"

namespace tarvolt::platform {

// The longest hidden name beside a file: a full stop, at most 32 bytes of
// the file's name, a full stop and 16 lower-case hexadecimal digits.
constexpr std::size_t hidden_name_room = 1 + 32 + 1 + 16;

// A hidden name beside the file `name` that no one can know beforehand:
// others who may write to the directory could otherwise lay a file or a
// link there under that name first. Built in `hidden`, whose room was made
// beforehand, so that it needs no memory.
Failure unpredictable_name(const PosixCalls& calls, std::string_view name, std::string& hidden);

// Whether `entry` is one of the hidden names that unpredictable_name() gives
// beside `name`.
bool is_hidden_name_for(std::string_view entry, std::string_view name);

// Removes what earlier rewrites of `name` left in `directory` when they were
// killed in their last moments: files under a hidden name of `name`, regular
// ones owned by `owner` that have not changed for some minutes, so that no
// run still at work loses its file. Gives whether it removed any.
bool remove_leftovers(const PosixCalls& calls, int directory, std::string_view name, uid_t owner);

}  // namespace tarvolt::platform
