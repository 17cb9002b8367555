#pragma once

// Ctrl+C (and SIGTERM, SIGHUP) while a command runs: the handler only notes the signal;
// the command looks at it where it can stop in order, cuts the request in progress,
// writes what is done and ends with 128 + the signal's number. SIGPIPE is ignored meanwhile.

namespace zq::cli {

void CatchInterruptions();
// The number of the first signal caught, or 0.
int CaughtSignal();

}  // namespace zq::cli
