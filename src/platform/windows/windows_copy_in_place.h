#pragma once

#include "platform/host.h"
#include "platform/windows/windows_calls.h"
#include "platform/windows/windows_files.h"

namespace tarvolt::platform {

// Where others hold the old file open on a Windows or a file system
// without POSIX semantics, nothing can be renamed over it until they close
// it. A hold that outlasts the tries is treated as a holder that does not
// share deletion: the new content of the replacement `file` is copied into
// the old file in place, shared as others share it, cut to its length and
// flushed. The opening is waited for as any is: another run's new file,
// just renamed over the name, is held by that run until it closes it a
// moment later. The value tells whether the old file was written to: after
// that a failure may leave it partly written.
Outcome<bool> write_in_place(const WindowsCalls& calls, const OpenFile& file);

// Runs that write one file in place at once would mix their writes: one
// cuts the file to its length while another still writes, whose own cut
// then lengthens it again. Every writer in place therefore takes the file's
// writing turn first and keeps it until it has cut and flushed the file.
// The turn is an exclusive lock on one byte far beyond any content: a lock
// over the content would refuse others' reads of it, as Windows enforces
// byte-range locks on every read and write, and an opening that shares no
// writing would refuse the runs that replace the file, which open it for
// writing, and those whose new file, just renamed over the name, they still
// hold open for writing. Another writer's turn is waited for as any hold
// is. False, and the last error set, when it outlasts the tries or the lock
// fails; a file system that has no locks gives no turn to wait for.
bool take_writing_turn(const WindowsCalls& calls, HANDLE handle);

// Given up before the handle is closed. Closing would free it as well, but
// only when the system gets to it, so a failure here loses nothing.
void end_writing_turn(const WindowsCalls& calls, HANDLE handle);

}  // namespace tarvolt::platform
