// Running another program and waiting for it.
#pragma once

#include <functional>
#include <string>
#include <vector>

namespace platform {

// Runs argv[0] (searched in PATH when it holds no '/') with the arguments
// and waits for it to end. Its input and output go to /dev/null; what it
// writes to its error output is kept (the last 1 KiB) in `errorOutput`.
// Returns the exit code; -1 when it could not be started (reason in
// `error`) or was ended by a signal.
int RunProgram(const std::vector<std::string>& argv, std::string* error = nullptr,
               std::string* errorOutput = nullptr);

// The id of this process.
int CurrentProcessId();

// This process's limit of open descriptors: the soft one (in force) and the
// hard one (the most the soft one may be raised to). False when it cannot
// be read.
bool OpenFileLimits(long& soft, long& hard);
// Sets the soft limit (at most the hard one); false when refused. Lowering
// it below the descriptors open leaves them open: only new ones fail.
bool SetOpenFileLimit(long soft);
// Raises the soft limit to the hard one; returns the soft limit in force
// afterwards (-1 when it cannot be read).
long RaiseOpenFileLimit();

// Hands SIGTERM, SIGINT, SIGHUP and SIGQUIT (a service manager's stop,
// Ctrl+C, the close of the session that started the program or a rotation
// script's nudge, Ctrl+\) to onStop on the main thread's loop
// (Dispatcher::Queue) instead of ending the process at once, so the program
// can end as its own exit does. The handler only writes the signal's number
// to a pipe; a thread of its own reads it and queues the call, with the
// number. Later calls replace onStop (empty: the signals are still caught
// and dropped). Call it from the main thread before the loop runs.
void HandleStopSignals(std::function<void(int signal)> onStop);

// Standard output and standard error may lead to a reader that no longer
// reads (a full pipe, a stuck log collector): a write there would hold its
// thread for ever, a stop included. Call once at start: a pipe or FIFO is
// opened again as an open file description of the process's own that does
// not block (the one shared with the parent keeps its mode), and a socket
// gets a send time-out of kStandardStreamWaitMs; files and terminals are
// left as they are. A write that meets a full pipe then fails instead of
// waiting; what the program says itself goes through WriteStandardError.
void UnblockStandardStreams();
constexpr int kStandardStreamWaitMs = 250;
// Writes the line and a line feed to standard error, waiting at most
// kStandardStreamWaitMs for room; after a line was dropped for want of it,
// later lines are not waited for until one gets through again. Any thread.
void WriteStandardError(const std::string& line);

} // namespace platform
