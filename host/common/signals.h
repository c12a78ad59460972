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

}  // namespace host
