// SIGTERM, SIGINT and SIGHUP end a live run as a shutting-down system
// would: the handler only marks the signal and wakes the host's wait
// through a pipe.
#pragma once

namespace host {

// Installs the handlers once; returns the pipe's read end (-1 without one).
int InstallEndSignals();
// Whether one of the signals came.
bool EndSignalled();
// Empties the pipe after a wake-up.
void DrainEndSignals();

// The status a run ends with when it has to end at once: 0 for a saver's
// run (the default), 1 for the settings'. That is when the X server has
// gone, or when a run has not ended within its grace after an end signal
// (a frozen server can block it in any call).
void SetEndStatus(int status);
constexpr unsigned kEndGraceSeconds = 3;
// A host whose library can keep it for long in one call (SDL waiting for
// a window manager that does not map its window, or in a round trip to a
// stuck server) asks that an end signal end the process within `ms`,
// whatever the run is doing then: silently, with the end status.
void EndWithin(int ms);
// Work that must not be cut when the run ends (files it writes at its
// end): from now on the run has the whole kEndGraceSeconds again.
void EndAfterWrites();
// Says `why` in one line on stderr and ends the process with that status.
[[noreturn]] void EndNow(const char* why);
// Ends the process with `status` once stdio is flushed, without the
// libraries' own ends: for a run an end signal ended, whose display
// server takes back what it holds of ours when the connection closes.
[[noreturn]] void EndWith(int status);

}  // namespace host
