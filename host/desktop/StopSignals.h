// Signals that ask the game to stop (SIGTERM, SIGINT, SIGHUP) end it as its close button does:
// the handler only notes the signal and wakes the main loop through a pipe, and the loop leaves
// through its normal exit (exit checkpoint, status 0). A second such signal ends the process at
// once, for a game that no longer answers. SIGPIPE and SIGXFSZ are ignored, so a closed
// standard output or a file-size limit is an error a write reports, not the end of the process.
#pragma once

namespace melvane {

/// Installs the handlers; call once, before any thread starts. Safe to call again.
void installStopSignals();

/// The signal that asked to stop (SIGTERM, ...), or 0.
int stopSignal();

/// A descriptor that becomes readable once a stop signal arrived, to wake a poll(); -1 before
/// installStopSignals().
int stopSignalWakeFd();

/// "SIGTERM", "SIGINT", "SIGHUP" or "signal N".
const char* stopSignalName(int signal);

/// Back to no stop asked (tests that send themselves a signal).
void clearStopSignal();

}  // namespace melvane
