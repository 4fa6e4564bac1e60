#pragma once

#include <initializer_list>
#include <string_view>

#include "platform/host.h"

namespace tarvolt::platform {

// The kind of failure an errno from a host call stands for. The errno is
// kept as the last failure, for its message.
Failure failure_of(int error);

// The errno of the last failure sorted or kept on this thread since
// forget_failure(); 0 for none.
int last_failure();
void forget_failure();
// For a failure the host finds out itself, without a call that failed.
void keep_failure(int error);
// The same with words of the host's own, which then stand for the system's;
// the first kilobyte of them, joined, is kept. Joining them here needs no
// memory, which a host short of it may not have.
void keep_refusal(int error, std::initializer_list<std::string_view> words);
// The words kept with the last failure; empty when there are none.
std::string_view last_failure_words();

// The same for the call that makes a new directory entry: there a lack of
// space means the directory can take no further entry.
Failure creation_failure_of(int error);

}  // namespace tarvolt::platform
