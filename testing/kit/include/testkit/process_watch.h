#pragma once
// Watching a process that is not our child (a server started by a layer, a
// program started by a program): whether it still runs, and waiting for its end.
#include <sys/types.h>

namespace testkit {

// True while `pid` exists and is not a zombie waiting to be reaped.
bool ProcessRuns(pid_t pid);

// Waits up to `ms` milliseconds for `pid` to end; true when it did.
bool ProcessEndsWithin(pid_t pid, int ms);

}  // namespace testkit
